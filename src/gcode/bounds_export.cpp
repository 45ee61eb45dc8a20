#include "gcode/bounds_export.h"

#include <algorithm>
#include <system_error>

#include "gcode/bounds_scan.h"
#include "gcode/byte_file.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

ExportResult outcome(ExportResult::Outcome kind, std::string error = {}) {
    return ExportResult{kind, std::move(error)};
}

bool samePlace(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

// Counts the body's lines (for the progress figures).
bool countLines(const fs::path& body, std::uint64_t& count, std::string& error) {
    ByteFile in;
    if (!in.open(body, ByteFile::Mode::Read)) {
        error = in.error();
        return false;
    }
    LineReader reader(in);
    count = reader.countRemaining();
    if (reader.failed()) {
        error = in.error();
        return false;
    }
    return true;
}

}  // namespace

ExportResult writeAnnotated(std::string_view boundsLine, const fs::path* body,
                            const fs::path& output, const ExportProgress& progress) {
    if (body != nullptr && samePlace(*body, output)) {
        return outcome(ExportResult::Outcome::OutputIsBody);
    }
    std::uint64_t lineCount = 0;
    ByteFile in;
    if (body != nullptr) {
        std::string error;
        if (!countLines(*body, lineCount, error) || !in.open(*body, ByteFile::Mode::Read)) {
            return outcome(ExportResult::Outcome::BodyUnreadable,
                           error.empty() ? in.error() : error);
        }
    }

    ByteFile out;
    if (!out.open(output, ByteFile::Mode::Write)) {
        return outcome(ExportResult::Outcome::OutputFailed, out.error());
    }
    auto abandon = [&](ExportResult::Outcome kind, std::string error) {
        out.close();
        // An incomplete job must not be mistaken for the whole one; only a plain file is
        // removed (never a device or what a link points to).
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(output, ignored)))
            fs::remove(output, ignored);
        return outcome(kind, std::move(error));
    };

    LineWriter writer(out);
    writer.writeLine(boundsLine, false);
    if (body != nullptr) {
        LineReader reader(in);
        std::string_view line;
        bool hadEnd = false;
        std::uint64_t number = 0;
        while (reader.next(line, hadEnd)) {
            if (number % kProgressStep == 0 && progress) {
                progress(number, std::max(lineCount, number + 1));
            }
            if (!writer.writeLine(line, hadEnd))
                break;
            ++number;
        }
        if (reader.failed())
            return abandon(ExportResult::Outcome::BodyUnreadable, in.error());
    }
    if (!writer.flush() || !out.close()) {
        return abandon(ExportResult::Outcome::OutputFailed, out.error());
    }
    return outcome(ExportResult::Outcome::Saved);
}

ExportResult exportWithBounds(std::string_view boundsLine, const fs::path& source,
                              const fs::path& workingCopy, const fs::path& output,
                              const ExportProgress& progress) {
    if (samePlace(workingCopy, output))
        return outcome(ExportResult::Outcome::OutputIsBody);
    std::error_code error;
    bool sourceStillThere = fs::exists(source, error);
    return writeAnnotated(boundsLine, sourceStillThere ? &workingCopy : nullptr, output, progress);
}

}  // namespace vexlo::gcode
