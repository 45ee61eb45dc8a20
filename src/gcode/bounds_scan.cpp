#include "gcode/bounds_scan.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

constexpr int kBoundsLookLines = 10;

ScanResult failure(ScanOutcome outcome, std::string error) {
    ScanResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

}  // namespace

bool mentionsBounds(std::string_view line) {
    static constexpr std::string_view kWord = "bounds";
    if (line.size() < kWord.size())
        return false;
    for (std::size_t at = 0; at + kWord.size() <= line.size(); ++at) {
        std::size_t k = 0;
        while (k < kWord.size()) {
            char c = line[at + k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != kWord[k])
                break;
            ++k;
        }
        if (k == kWord.size())
            return true;
    }
    return false;
}

ScanResult scanBounds(const fs::path& source, const fs::path* workingCopy,
                      const ScanProgress& progress, std::stop_token stop) {
    std::error_code fsError;
    if (workingCopy != nullptr && fs::exists(*workingCopy, fsError) &&
        fs::equivalent(source, *workingCopy, fsError)) {
        // Emptying the working copy would destroy the very file to be scanned.
        return failure(ScanOutcome::SourceIsWorkingCopy, {});
    }

    ByteFile copy;
    if (workingCopy != nullptr && !copy.open(*workingCopy, ByteFile::Mode::Write)) {
        return failure(ScanOutcome::WorkingCopyFailed, copy.error());
    }

    fs::file_status status = fs::status(source, fsError);
    if (!fs::exists(status)) {
        copy.close();
        return failure(ScanOutcome::SourceMissing, systemErrorText(ENOENT));
    }
    if (fs::is_directory(status)) {
        copy.close();
        return failure(ScanOutcome::SourceUnreadable, systemErrorText(EISDIR));
    }

    // First reading: the bounds look in the first ten lines, then the number of lines.
    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read)) {
        copy.close();
        return failure(ScanOutcome::SourceUnreadable, in.error());
    }
    std::uint64_t lineCount = 0;
    {
        LineReader reader(in);
        std::string_view line;
        bool hadEnd = false;
        while (lineCount < kBoundsLookLines && reader.next(line, hadEnd)) {
            ++lineCount;
            if (mentionsBounds(line)) {
                ScanResult result;
                result.outcome = ScanOutcome::AlreadyHasBounds;
                result.foundLine = std::string(line) + (hadEnd ? "\n" : "");
                in.close();
                if (!copy.close())
                    return failure(ScanOutcome::WorkingCopyFailed, copy.error());
                return result;
            }
        }
        if (stop.stop_requested())
            return failure(ScanOutcome::Stopped, {});
        lineCount += reader.countRemaining();
        if (reader.failed())
            return failure(ScanOutcome::SourceUnreadable, in.error());
    }
    in.close();

    // Second reading: copy and track.
    if (!in.open(source, ByteFile::Mode::Read)) {
        copy.close();
        return failure(ScanOutcome::SourceUnreadable, in.error());
    }
    LineReader reader(in);
    LineWriter writer(copy);
    BoundsTracker tracker;
    std::string_view line;
    bool hadEnd = false;
    std::uint64_t number = 0;
    while (reader.next(line, hadEnd)) {
        if (workingCopy != nullptr && !writer.writeLine(line, hadEnd)) {
            return failure(ScanOutcome::WorkingCopyFailed, copy.error());
        }
        if (number % kProgressStep == 0) {
            if (stop.stop_requested())
                return failure(ScanOutcome::Stopped, {});
            // The count may be short if the file grew between the readings.
            if (progress)
                progress(number, std::max(lineCount, number + 1));
        }
        tracker.addLine(line);
        ++number;
    }
    if (reader.failed())
        return failure(ScanOutcome::SourceUnreadable, in.error());
    in.close();
    if (workingCopy != nullptr && (!writer.flush() || !copy.close())) {
        return failure(ScanOutcome::WorkingCopyFailed, copy.error());
    }

    ScanResult result;
    result.outcome = ScanOutcome::BoundsBuilt;
    result.boundsLine = tracker.box().fileLine();
    result.boundsLine += kLineEnd;
    result.displayText = tracker.box().displayText();
    result.lineCount = number;
    return result;
}

}  // namespace vexlo::gcode
