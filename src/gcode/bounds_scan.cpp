#include "gcode/bounds_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"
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

// The offset just after the first line end at or after from, or size when there is none.
std::uint64_t lineStartAfter(const fs::path& source, std::uint64_t from, std::uint64_t size) {
    ByteFile in;
    if (from >= size || !in.open(source, ByteFile::Mode::Read) || !in.seek(from))
        return size;
    char block[4096];
    std::uint64_t at = from;
    bool afterCr = false;
    while (std::size_t got = in.read(block, sizeof block)) {
        for (std::size_t i = 0; i < got; ++i, ++at) {
            if (afterCr)
                return block[i] == '\n' ? at + 1 : at;
            if (block[i] == '\n')
                return at + 1;
            afterCr = block[i] == '\r';
        }
    }
    return afterCr ? at : size;
}

// Follows the lines of [from, end of file) with a tracker that resumes in an unknown state.
struct SecondHalf {
    BoundsTracker tracker = BoundsTracker::resumingUnknownState();
    std::uint64_t lines = 0;
    bool readFailed = false;
    std::string error;

    void run(const fs::path& source, std::uint64_t from, std::stop_token stop) {
        ByteFile in;
        if (!in.open(source, ByteFile::Mode::Read) || !in.seek(from)) {
            readFailed = true;
            error = in.error();
            return;
        }
        LineReader reader(in);
        std::string_view line;
        bool hadEnd = false;
        while (reader.next(line, hadEnd)) {
            if (lines % kProgressStep == 0 && stop.stop_requested())
                return;
            tracker.addLine(line);
            ++lines;
        }
        readFailed = reader.failed();
        error = in.error();
    }
};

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
                      const ScanProgress& progress, std::stop_token stop,
                      std::uint64_t twoHalvesFrom) {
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
    std::uint64_t size = fs::is_regular_file(status) ? fs::file_size(source, fsError) : 0;
    if (fsError)
        size = 0;

    // Where the second half starts (size: no second half); never within the first ten lines.
    std::uint64_t split = size >= twoHalvesFrom ? lineStartAfter(source, size / 2, size) : size;

    // The bounds look in the first ten lines comes before anything else.
    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read)) {
        copy.close();
        return failure(ScanOutcome::SourceUnreadable, in.error());
    }
    {
        LineReader reader(in, LineReader::kDefaultChunk, split);
        std::string_view line;
        bool hadEnd = false;
        int looked = 0;
        while (looked < kBoundsLookLines && reader.next(line, hadEnd)) {
            ++looked;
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
        if (reader.failed()) {
            copy.close();
            return failure(ScanOutcome::SourceUnreadable, in.error());
        }
        if (looked < kBoundsLookLines && split < size) {
            // Ten lines longer than half the file: one half it is, and the look goes on.
            in.close();
            copy.close();
            return scanBounds(source, workingCopy, progress, stop, UINT64_MAX);
        }
    }
    in.close();

    // Then the working copy is written, and the lines counted (for the progress figures), by a
    // thread of its own, and the second half is tracked by another, while this one tracks the
    // first half.
    std::stop_source helpersStop;
    CopyOutcome copied = CopyOutcome::Copied;
    std::string copyError;
    std::promise<std::optional<std::uint64_t>> copierCounted;  // none when the copy failed
    std::future<std::optional<std::uint64_t>> copierCount = copierCounted.get_future();
    std::jthread copier;
    if (workingCopy != nullptr) {
        copier = std::jthread([&] {
            LineCounter counter;
            copied = copyWithLineEnds(source, copy, kLineEnd, helpersStop.get_token(), copyError,
                                      LineReader::kDefaultChunk, &counter);
            copierCounted.set_value(copied == CopyOutcome::Copied
                                        ? std::optional<std::uint64_t>(counter.total())
                                        : std::nullopt);
        });
    }
    SecondHalf second;
    std::jthread secondTracker;
    if (split < size) {
        secondTracker = std::jthread([&] { second.run(source, split, helpersStop.get_token()); });
    }
    // A stop of the scan stops its helpers too.
    std::stop_callback stopHelpers(stop, [&] { helpersStop.request_stop(); });
    auto abandon = [&](ScanOutcome outcome, std::string error) {
        helpersStop.request_stop();
        if (copier.joinable())
            copier.join();
        if (secondTracker.joinable())
            secondTracker.join();
        copy.close();
        return failure(outcome, std::move(error));
    };
    auto complete = [&](const BoundsBox& box, std::uint64_t lines) {
        if (copier.joinable()) {
            copier.join();
            if (stop.stop_requested())
                return abandon(ScanOutcome::Stopped, {});
            if (copied == CopyOutcome::ReadFailed)
                return abandon(ScanOutcome::SourceUnreadable, copyError);
            if (copied != CopyOutcome::Copied || !copy.close())
                return abandon(ScanOutcome::WorkingCopyFailed,
                               copyError.empty() ? copy.error() : copyError);
        }
        ScanResult result;
        result.outcome = ScanOutcome::BoundsBuilt;
        result.boundsLine = box.fileLine();
        result.boundsLine += kLineEnd;
        result.displayText = box.displayText();
        result.lineCount = lines;
        return result;
    };

    std::optional<std::uint64_t> lineCount;
    if (!copier.joinable()) {
        if (!in.open(source, ByteFile::Mode::Read))
            return abandon(ScanOutcome::SourceUnreadable, in.error());
        LineReader reader(in);
        lineCount = reader.countRemaining();
        if (reader.failed())
            return abandon(ScanOutcome::SourceUnreadable, in.error());
        in.close();
        if (stop.stop_requested())
            return abandon(ScanOutcome::Stopped, {});
    }
    // Reports the progress steps up to the line once the count is there (waiting for it when
    // told to); false when the copier could not count, as its outcome tells.
    std::uint64_t nextStep = 0;
    auto reportUpTo = [&](std::uint64_t line, bool wait) {
        if (!lineCount) {
            if (!wait && copierCount.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return true;
            lineCount = copierCount.get();
            if (!lineCount)
                return false;
        }
        for (; nextStep <= line; nextStep += kProgressStep) {
            // The count may be short if the file grew between the readings.
            if (progress)
                progress(nextStep, std::max(*lineCount, nextStep + 1));
        }
        return true;
    };

    if (!in.open(source, ByteFile::Mode::Read))
        return abandon(ScanOutcome::SourceUnreadable, in.error());
    BoundsTracker tracker;
    std::uint64_t number = 0;
    {
        LineReader reader(in, LineReader::kDefaultChunk, split);
        std::string_view line;
        bool hadEnd = false;
        while (reader.next(line, hadEnd)) {
            if (number % kProgressStep == 0) {
                if (stop.stop_requested())
                    return abandon(ScanOutcome::Stopped, {});
                if (!reportUpTo(number, false))
                    return complete(tracker.box(), number);
            }
            tracker.addLine(line);
            ++number;
        }
        if (reader.failed())
            return abandon(ScanOutcome::SourceUnreadable, in.error());
    }
    if (number > 0 && !reportUpTo(number - 1, true))
        return complete(tracker.box(), number);

    if (secondTracker.joinable()) {
        secondTracker.join();
        if (stop.stop_requested())
            return abandon(ScanOutcome::Stopped, {});
        if (second.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, second.error);
        if (second.lines > 0 && !reportUpTo(number + second.lines - 1, true))
            return complete(tracker.box(), number);
        ModalState middle = tracker.state();
        if (second.tracker.canFinish(middle)) {
            second.tracker.finish(middle);
            BoundsBox box = tracker.box();
            box.merge(second.tracker.box());
            in.close();
            return complete(box, number + second.lines);
        }
        // The second half depends on the state in a way only following it again can tell.
        if (!in.seek(split))
            return abandon(ScanOutcome::SourceUnreadable, in.error());
        LineReader reader(in);
        std::string_view line;
        bool hadEnd = false;
        while (reader.next(line, hadEnd)) {
            if (number % kProgressStep == 0 && stop.stop_requested())
                return abandon(ScanOutcome::Stopped, {});
            tracker.addLine(line);
            ++number;
        }
        if (reader.failed())
            return abandon(ScanOutcome::SourceUnreadable, in.error());
    }
    in.close();
    return complete(tracker.box(), number);
}

}  // namespace vexlo::gcode
