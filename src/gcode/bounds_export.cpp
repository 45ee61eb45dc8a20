/*
 * Writes a bounds line followed by the bytes of a body file, and reports each way this can end as
 * an outcome. writeAnnotated makes its checks on the body before it opens the output, because
 * opening empties it. It then tries a copy inside the system and falls back to reading chunks
 * through a BodyCopier. Once the output is open, every failure goes through abandon, which closes
 * it and removes it if it is a plain file. exportWithBounds only decides whether there is a body
 * and passes the work on.
 */
#include "gcode/bounds_export.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "gcode/body_copy.h"
#include "gcode/bounds_scan.h"
#include "gcode/byte_file.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChangedSinceScan =
    "The file changed after it was scanned or while it was copied";

ExportResult outcome(ExportResult::Outcome kind, std::string error = {}) {
    return ExportResult{kind, std::move(error)};
}

// Compares the files themselves, not the spelling of the paths, so a link or a relative path to
// the same file is found. A missing file or a failed query gives false.
bool samePlace(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

}  // namespace

ExportResult writeAnnotated(std::string_view boundsLine, const fs::path* body,
                            const fs::path& output, const ExportProgress& progress,
                            BodyFacts facts) {
    const std::uint64_t bodyLines = facts.lines;
    const FileSnapshot* bodyAsScanned = facts.asScanned;
    if (body != nullptr && samePlace(*body, output)) {
        return outcome(ExportResult::Outcome::OutputIsBody);
    }
    ByteFile in;
    if (body != nullptr && !in.open(*body, ByteFile::Mode::Read))
        return outcome(ExportResult::Outcome::BodyUnreadable, in.error());
    // The open file shows a change to the bytes being read, and the path shows another file put in
    // its place. Without a scanned state there is nothing to compare and the answer is true.
    auto asScanned = [&] {
        return bodyAsScanned == nullptr ||
               (snapshotOf(in) == *bodyAsScanned && snapshotOf(*body) == *bodyAsScanned);
    };
    // Checked before the output is opened, so a body that has already changed leaves an existing
    // output as it was.
    if (body != nullptr && !asScanned())
        return outcome(ExportResult::Outcome::BodyChanged, kChangedSinceScan);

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

    if (!out.write(boundsLine.data(), boundsLine.size()))
        return abandon(ExportResult::Outcome::OutputFailed, out.error());
    std::optional<FileSnapshot> bodyNow = body != nullptr ? snapshotOf(in) : std::nullopt;
    if (body != nullptr && facts.lineEndsKept && bodyNow) {
        std::string error;
        const std::uint64_t size = bodyNow->size;
        KernelCopy copied = copyInKernel(
            in, out, size,
            [&](std::uint64_t done) {
                if (bodyLines > 0 && progress && size > 0)
                    progress(done >= size ? bodyLines - 1 : done * bodyLines / size, bodyLines);
            },
            error);
        if (copied == KernelCopy::SourceShrank)
            return abandon(ExportResult::Outcome::BodyChanged, kChangedSinceScan);
        if (copied == KernelCopy::Failed)
            return abandon(ExportResult::Outcome::OutputFailed, error);
        if (copied == KernelCopy::Copied) {
            // The comparison with bodyNow finds a change during the copy even when no scanned
            // state was given.
            if (!asScanned() || snapshotOf(in) != bodyNow)
                return abandon(ExportResult::Outcome::BodyChanged, kChangedSinceScan);
            if (!out.close())
                return abandon(ExportResult::Outcome::OutputFailed, out.error());
            return outcome(ExportResult::Outcome::Saved);
        }
        // Refused: copied by hand below.
    }
    // After a refusal both streams still stand where they did, in at its start and out after the
    // bounds line, so this copy needs no rewinding.
    if (body != nullptr) {
        BodyCopier copier(in, out, kLineEnd);
        LineCounter lines;
        std::uint64_t nextStep = 0;
        std::uint64_t at = 0;
        auto chunk = std::make_unique_for_overwrite<char[]>(LineReader::kDefaultChunk);
        while (std::size_t got = in.read(chunk.get(), LineReader::kDefaultChunk)) {
            if (bodyLines > 0 && progress) {
                // The steps the lines so far have reached; a line that starts in this chunk
                // is reached with it.
                for (; nextStep < bodyLines && nextStep <= lines.total(); nextStep += kProgressStep)
                    progress(nextStep, bodyLines);
                lines.add(chunk.get(), got);
            }
            if (!copier.add(at, chunk.get(), got)) {
                if (copier.sourceShrank())
                    return abandon(ExportResult::Outcome::BodyChanged, kChangedSinceScan);
                return abandon(ExportResult::Outcome::OutputFailed, copier.error());
            }
            at += got;
        }
        // The loop ends on a read of zero bytes, which may be the end of the file or an error.
        if (in.failed())
            return abandon(ExportResult::Outcome::BodyUnreadable, in.error());
        if (!copier.finish())
            return abandon(ExportResult::Outcome::OutputFailed, copier.error());
        // Asked again after the last read, since the body may have changed during the copy. The
        // bytes read must also add up to the scanned size.
        if (!asScanned() || (bodyAsScanned != nullptr && at != bodyAsScanned->size))
            return abandon(ExportResult::Outcome::BodyChanged, kChangedSinceScan);
    }
    // Buffered bytes may reach the file only now, so a full disk can first show here, and Saved
    // must wait for it.
    if (!out.close()) {
        return abandon(ExportResult::Outcome::OutputFailed, out.error());
    }
    return outcome(ExportResult::Outcome::Saved);
}

ExportResult exportWithBounds(std::string_view boundsLine, const fs::path& source,
                              const fs::path& workingCopy, const fs::path& output,
                              const ExportProgress& progress, std::uint64_t bodyLines) {
    // writeAnnotated makes this check only when it is given a body. With the source gone it gets
    // none, and the output would then overwrite the working copy.
    if (samePlace(workingCopy, output))
        return outcome(ExportResult::Outcome::OutputIsBody);
    std::error_code error;
    bool sourceStillThere = fs::exists(source, error);
    // The working copy has the platform's line ends already.
    return writeAnnotated(boundsLine, sourceStillThere ? &workingCopy : nullptr, output, progress,
                          BodyFacts{bodyLines, nullptr, true});
}

}  // namespace vexlo::gcode
