#include "gcode/bounds_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gcode/body_copy.h"
#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/file_snapshot.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"
#include "gcode/scan_pieces.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

constexpr int kBoundsLookLines = 10;
constexpr const char* kChangedWhileRead = "The file changed while it was being read";
// The first ten lines are usually short: the look reads little.
constexpr std::size_t kLookChunk = std::size_t{64} << 10;
// The pieces are read in chunks that stay in the core's cache while their lines are parsed.
constexpr std::size_t kPieceChunk = std::size_t{128} << 10;

ScanResult failure(ScanOutcome outcome, std::string error) {
    ScanResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

unsigned helperCount() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 2u, 8u) - 1;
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
                      const ScanProgress& progress, std::stop_token stop, ScanSplit split,
                      JobPicture picture) {
    std::error_code fsError;
    if (workingCopy != nullptr && fs::exists(*workingCopy, fsError) &&
        fs::equivalent(source, *workingCopy, fsError)) {
        // Emptying the working copy would destroy the very file to be scanned.
        return failure(ScanOutcome::SourceIsWorkingCopy, {});
    }

    // Every scan empties the working copy, or fills it anew: at once for the ends that write
    // nothing to it.
    auto endWith = [&](ScanResult result) {
        if (workingCopy != nullptr) {
            ByteFile emptied;
            if (!emptied.open(*workingCopy, ByteFile::Mode::Write) || !emptied.close())
                return failure(ScanOutcome::WorkingCopyFailed, emptied.error());
        }
        return result;
    };

    fs::file_status status = fs::status(source, fsError);
    if (!fs::exists(status))
        return endWith(failure(ScanOutcome::SourceMissing, systemErrorText(ENOENT)));
    if (fs::is_directory(status))
        return endWith(failure(ScanOutcome::SourceUnreadable, systemErrorText(EISDIR)));

    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read))
        return endWith(failure(ScanOutcome::SourceUnreadable, in.error()));
    // The state the file is in now is the one the scan reads; it must still be so at the end.
    std::optional<FileSnapshot> before = snapshotOf(in);
    if (!before)
        return endWith(failure(ScanOutcome::SourceUnreadable, systemErrorText(EIO)));
    waitPastChangeTime(*before);
    const bool regular = fs::is_regular_file(status);
    const std::uint64_t size = regular ? before->size : 0;

    // The bounds look in the first ten lines comes before anything else.
    {
        LineReader reader(in, kLookChunk);
        std::string_view line;
        bool hadEnd = false;
        int looked = 0;
        while (looked < kBoundsLookLines && reader.next(line, hadEnd)) {
            ++looked;
            if (mentionsBounds(line)) {
                ScanResult result;
                result.outcome = ScanOutcome::AlreadyHasBounds;
                result.foundLine = std::string(line) + (hadEnd ? "\n" : "");
                return endWith(result);
            }
        }
        if (reader.failed())
            return endWith(failure(ScanOutcome::SourceUnreadable, in.error()));
    }

    ByteFile copy;
    if (workingCopy != nullptr && !copy.open(*workingCopy, ByteFile::Mode::Write))
        return failure(ScanOutcome::WorkingCopyFailed, copy.error());
    auto emptyingWorkingCopy = [&](ScanResult result) {
        if (workingCopy != nullptr) {
            copy.close();
            std::error_code ignored;
            fs::resize_file(*workingCopy, 0, ignored);
        }
        return result;
    };

    // A thread of its own reads the file from its start to count the lines (for the progress
    // figures) and to make the working copy, while this thread and its helpers track the pieces.
    std::stop_source helpersStop;
    std::promise<std::optional<std::uint64_t>> countPromise;  // none when the reading failed
    std::future<std::optional<std::uint64_t>> counted = countPromise.get_future();
    std::string countError;
    bool copyFailed = false;
    bool copierSawChange = false;
    std::uint64_t copierRead = 0;
    std::uint64_t copyEnd = 0;
    auto countAndCopy = [&] {
        ByteFile reading;
        LineCounter lines;
        std::stop_token counterStop = helpersStop.get_token();
        bool countedAll = false;
        if (reading.open(source, ByteFile::Mode::Read)) {
            // Opened anew: it must be the very file, as it was.
            copierSawChange = regular && snapshotOf(reading) != before;
            std::optional<BodyCopier> copier;
            if (workingCopy != nullptr)
                copier.emplace(reading, copy, kLineEnd);
            auto chunk = std::make_unique_for_overwrite<char[]>(LineReader::kDefaultChunk);
            bool stopped = false;
            while (std::size_t got = reading.read(chunk.get(), LineReader::kDefaultChunk)) {
                if ((stopped = counterStop.stop_requested()))
                    break;
                lines.add(chunk.get(), got);
                if (copier && !copier->add(copierRead, chunk.get(), got)) {
                    copierSawChange = copierSawChange || copier->sourceShrank();
                    copyFailed = !copier->sourceShrank();
                    countError = copier->error();
                    break;
                }
                copierRead += got;
            }
            if (copier && !copyFailed && !copierSawChange && !stopped && !reading.failed()) {
                if (copier->finish()) {
                    copyEnd = copier->end();
                } else {
                    copyFailed = true;
                    countError = copier->error();
                }
            }
            countedAll = !reading.failed() && !stopped && !copyFailed && !copierSawChange;
        }
        if (countError.empty())
            countError = reading.error();
        countPromise.set_value(countedAll ? std::optional<std::uint64_t>(lines.total())
                                          : std::nullopt);
    };
    // Without a working copy to make or progress to report, the pieces alone read the file.
    std::jthread counter;
    const bool counting = workingCopy != nullptr || static_cast<bool>(progress);
    if (counting)
        counter = std::jthread(countAndCopy);
    else
        countPromise.set_value(0);

    PieceBoard board(cutIntoPieces(source, size, split));
    // The pieces share the drawing's budget of moves, so that memory stays flat.
    const std::size_t pieceBudget =
        std::max<std::size_t>(JobPath::kDefaultBudget / board.size(), 64);
    const bool drawn = picture == JobPicture::Drawn;
    for (std::size_t k = 0; k < board.size(); ++k) {
        board[k].tracker.setPathBudget(pieceBudget);
        if (!drawn)
            board[k].tracker.skipPath();
    }
    std::vector<std::jthread> helpers;
    const std::size_t helpersWanted = std::min<std::size_t>(helperCount(), board.size() - 1);
    for (std::size_t i = 0; i < helpersWanted; ++i) {
        auto help = [&] {
            ByteFile helperIn;
            if (!helperIn.open(source, ByteFile::Mode::Read))
                return;  // the pieces are left to the others
            LineReader reader(helperIn, kPieceChunk);
            std::stop_token helperStop = helpersStop.get_token();
            while (std::optional<std::size_t> k = board.take()) {
                if (!trackPiece(board[*k], helperIn, reader,
                                [&](std::uint64_t) { return !helperStop.stop_requested(); }))
                    break;
                board.markDone(*k);
            }
        };
        try {
            helpers.emplace_back(help);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the pieces are left to the others
        }
    }
    // A stop of the scan stops its helpers too.
    std::stop_callback stopHelpers(stop, [&] { helpersStop.request_stop(); });
    auto joinHelpers = [&] {
        for (std::jthread& helper : helpers) {
            if (helper.joinable())
                helper.join();
        }
    };
    LineReader reader(in, kPieceChunk);
    auto abandon = [&](ScanOutcome outcome, std::string error) {
        helpersStop.request_stop();
        joinHelpers();
        if (counter.joinable())
            counter.join();
        return emptyingWorkingCopy(failure(outcome, std::move(error)));
    };

    // Reports the progress steps up to the line once the count is there (waiting for it when
    // told to); false when the lines could not be counted.
    std::optional<std::uint64_t> lineCount;
    std::uint64_t nextStep = 0;
    auto reportUpTo = [&](std::uint64_t line, bool wait) {
        if (!lineCount) {
            if (!wait && counted.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return true;
            lineCount = counted.get();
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
    auto countFailed = [&] {
        helpersStop.request_stop();
        if (counter.joinable())
            counter.join();  // its findings are then there to be read
        if (copierSawChange)
            return abandon(ScanOutcome::SourceChanged, kChangedWhileRead);
        if (copyFailed)
            return abandon(ScanOutcome::WorkingCopyFailed, countError);
        if (stop.stop_requested())
            return abandon(ScanOutcome::Stopped, {});
        return abandon(ScanOutcome::SourceUnreadable, countError);
    };

    for (std::optional<std::size_t> k = 0; k; k = board.take()) {
        // Progress is reported as the lines go while the pieces before this one are done.
        // Plain variables, not a structured binding: clang before 16 cannot capture those.
        const auto done = board.doneInOrder();
        const std::uint64_t linesDone = done.second;
        bool inOrder = done.first == *k;
        bool uncounted = false;
        bool goOn = trackPiece(board[*k], in, reader, [&](std::uint64_t line) {
            if (stop.stop_requested())
                return false;
            uncounted = inOrder && !reportUpTo(linesDone + line, false);
            return !uncounted;
        });
        if (uncounted)
            return countFailed();
        if (!goOn)
            return abandon(ScanOutcome::Stopped, {});
        if (board[*k].readFailed)
            return abandon(ScanOutcome::SourceUnreadable, board[*k].error);
        board.markDone(*k);
        auto [inOrderNow, lines] = board.doneInOrder();
        if (lines > 0 && !reportUpTo(lines - 1, false))
            return countFailed();
    }
    joinHelpers();
    if (stop.stop_requested())
        return abandon(ScanOutcome::Stopped, {});

    // The pieces joined in order: a piece that resumed in an unknown state is completed with
    // the state where the one before it ended, or followed again from there.
    BoundsBox box = board[0].tracker.box();
    ModalState state = board[0].tracker.state();
    std::uint64_t lines = board[0].lines;
    bool lineEndsKept = true;
    JobPath path;
    path.append(board[0].tracker.path());
    for (std::size_t k = 0; k < board.size(); ++k) {
        Piece& piece = board[k];
        if (piece.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, piece.error);
        // Every piece holds its whole span, and the last ends where the file did: else the file
        // changed while it was read.
        bool whole = k + 1 < board.size() ? piece.bytes == piece.end - piece.begin
                                          : !regular || piece.begin + piece.bytes == size;
        if (!whole)
            return abandon(ScanOutcome::SourceChanged, kChangedWhileRead);
        lineEndsKept = lineEndsKept && piece.lineEnds.kept();
        if (k == 0)
            continue;
        lines += piece.lines;
        if (piece.tracker.canFinish(state)) {
            piece.tracker.finish(state);
            box.merge(piece.tracker.box());
            path.append(piece.tracker.path());
            state = piece.tracker.state(state);
            continue;
        }
        Piece again;
        again.begin = piece.begin;
        again.end = piece.end;
        again.tracker = BoundsTracker::startingIn(state);
        again.tracker.setPathBudget(pieceBudget);
        if (!drawn)
            again.tracker.skipPath();
        if (!trackPiece(again, in, reader, [&](std::uint64_t) { return !stop.stop_requested(); }))
            return abandon(ScanOutcome::Stopped, {});
        if (again.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, again.error);
        box.merge(again.tracker.box());
        path.append(again.tracker.path());
        state = again.tracker.state();
    }
    if (lines > 0 && !reportUpTo(lines - 1, true))
        return countFailed();
    if (stop.stop_requested())
        return abandon(ScanOutcome::Stopped, {});  // perhaps told by the last progress steps
    if (counter.joinable())
        counter.join();
    if (!lineCount && !counted.get())
        return countFailed();
    if (copierSawChange || (regular && counting && copierRead != size))
        return abandon(ScanOutcome::SourceChanged, kChangedWhileRead);

    // Not a byte may have changed since the scan began, neither in the file read nor at its path.
    if (regular && (snapshotOf(in) != before || snapshotOf(source) != before))
        return abandon(ScanOutcome::SourceChanged, kChangedWhileRead);
    in.close();

    if (workingCopy != nullptr) {
        std::error_code cutError;
        if (!copy.close())
            return abandon(ScanOutcome::WorkingCopyFailed, copy.error());
        fs::resize_file(*workingCopy, copyEnd, cutError);
        if (cutError)
            return abandon(ScanOutcome::WorkingCopyFailed, cutError.message());
    }

    ScanResult result;
    result.outcome = ScanOutcome::BoundsBuilt;
    result.boundsLine = box.fileLine();
    result.boundsLine += kLineEnd;
    result.displayText = box.displayText();
    result.lineCount = lines;
    result.source = *before;
    result.lineEndsKept = lineEndsKept;
    result.box = box;
    result.path = std::move(path);
    return result;
}

}  // namespace vexlo::gcode
