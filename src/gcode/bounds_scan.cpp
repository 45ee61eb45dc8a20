#include "gcode/bounds_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

constexpr int kBoundsLookLines = 10;
// The first ten lines are usually short: the look reads little.
constexpr std::size_t kLookChunk = std::size_t{64} << 10;

ScanResult failure(ScanOutcome outcome, std::string error) {
    ScanResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

// The offset just after the first line end at or after from, or size when there is none.
std::uint64_t lineStartAfter(ByteFile& in, std::uint64_t from, std::uint64_t size) {
    if (from >= size || !in.seek(from))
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

// A run of whole lines of the file, tracked by whichever thread took it.
struct Piece {
    std::uint64_t begin = 0;
    std::uint64_t end = UINT64_MAX;  // the last piece goes on to the end of the file
    BoundsTracker tracker = BoundsTracker::resumingUnknownState();
    std::uint64_t lines = 0;
    bool readFailed = false;
    std::string error;
};

// The file cut at line starts near every pieceSize bytes; one piece when it is small.
std::vector<Piece> cutIntoPieces(const fs::path& source, std::uint64_t size, ScanSplit split) {
    std::vector<std::uint64_t> starts{0};
    ByteFile in;
    if (size > 0 && size >= split.piecesFrom && in.open(source, ByteFile::Mode::Read)) {
        std::uint64_t pieceSize = std::max<std::uint64_t>(split.pieceSize, 1);
        for (std::uint64_t at = pieceSize; at < size; at += pieceSize) {
            if (starts.back() >= at)
                continue;  // a long line went past this cut already
            std::uint64_t start = lineStartAfter(in, at, size);
            if (start >= size)
                break;
            starts.push_back(start);
        }
    }
    std::vector<Piece> pieces(starts.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        pieces[k].begin = starts[k];
        if (k + 1 < pieces.size())
            pieces[k].end = starts[k + 1];
    }
    pieces.front().tracker = BoundsTracker();  // the start of the program is known
    return pieces;
}

// Follows the lines of the piece with the reader of the open source. Every kProgressStep lines
// it asks step(the line's number within the piece) whether to go on; false when told to stop.
template <typename Step>
bool trackPiece(Piece& piece, ByteFile& in, LineReader& reader, const Step& step) {
    if (!in.seek(piece.begin)) {
        piece.readFailed = true;
        piece.error = in.error();
        return true;
    }
    reader.restart(piece.end == UINT64_MAX ? UINT64_MAX : piece.end - piece.begin);
    std::string_view line;
    bool hadEnd = false;
    while (reader.next(line, hadEnd)) {
        if (piece.lines % kProgressStep == 0 && !step(piece.lines))
            return false;
        piece.tracker.addLine(line);
        ++piece.lines;
    }
    if (reader.failed()) {
        piece.readFailed = true;
        piece.error = in.error();
    }
    return true;
}

// The pieces of a scan, handed out one after the other to the threads that track them.
class PieceBoard {
  public:
    explicit PieceBoard(std::vector<Piece> pieces)
        : pieces_(std::move(pieces)), done_(pieces_.size(), false) {}

    std::size_t size() const { return pieces_.size(); }
    Piece& operator[](std::size_t k) { return pieces_[k]; }

    /// @brief The first piece is the scanning thread's own; the others go to whoever asks.
    std::optional<std::size_t> take() {
        std::size_t k = next_.fetch_add(1);
        return k < pieces_.size() ? std::optional<std::size_t>(k) : std::nullopt;
    }
    void markDone(std::size_t k) {
        std::lock_guard lock(mutex_);
        done_[k] = true;
    }
    /// @brief The lines of the pieces done in a row from the first, and how many pieces those are.
    std::pair<std::size_t, std::uint64_t> doneInOrder() {
        std::lock_guard lock(mutex_);
        while (inOrder_ < pieces_.size() && done_[inOrder_])
            linesInOrder_ += pieces_[inOrder_++].lines;
        return {inOrder_, linesInOrder_};
    }

  private:
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_ = 1;
    std::mutex mutex_;
    std::vector<bool> done_;
    std::size_t inOrder_ = 0;
    std::uint64_t linesInOrder_ = 0;
};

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
                      const ScanProgress& progress, std::stop_token stop, ScanSplit split) {
    std::error_code fsError;
    if (workingCopy != nullptr && fs::exists(*workingCopy, fsError) &&
        fs::equivalent(source, *workingCopy, fsError)) {
        // Emptying the working copy would destroy the very file to be scanned.
        return failure(ScanOutcome::SourceIsWorkingCopy, {});
    }

    // Every scan empties the working copy first: the copier does, as it starts writing, and this
    // thread for the ends that write nothing to it.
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
    std::uint64_t size = fs::is_regular_file(status) ? fs::file_size(source, fsError) : 0;
    if (fsError)
        size = 0;

    // The bounds look in the first ten lines comes before anything else.
    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read))
        return endWith(failure(ScanOutcome::SourceUnreadable, in.error()));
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

    // Then the working copy is written, and the lines counted (for the progress figures), by a
    // thread of its own, while this thread and its helpers track the pieces of the file.
    std::stop_source helpersStop;
    ByteFile copy;
    CopyOutcome copied = CopyOutcome::Copied;
    std::string copyError;
    std::promise<std::optional<std::uint64_t>> copierCounted;  // none when the copy failed
    std::future<std::optional<std::uint64_t>> copierCount = copierCounted.get_future();
    std::jthread copier;
    if (workingCopy != nullptr) {
        copier = std::jthread([&] {
            if (!copy.open(*workingCopy, ByteFile::Mode::Write)) {
                copied = CopyOutcome::WriteFailed;
                copyError = copy.error();
                copierCounted.set_value(std::nullopt);
                return;
            }
            LineCounter counter;
            copied = copyWithLineEnds(source, copy, kLineEnd, helpersStop.get_token(), copyError,
                                      LineReader::kDefaultChunk, &counter);
            copierCounted.set_value(copied == CopyOutcome::Copied
                                        ? std::optional<std::uint64_t>(counter.total())
                                        : std::nullopt);
            if (copied == CopyOutcome::Copied && !copy.close()) {
                copied = CopyOutcome::WriteFailed;
                copyError = copy.error();
            }
        });
    }
    PieceBoard board(cutIntoPieces(source, size, split));
    std::vector<std::jthread> helpers;
    for (unsigned i = 0;
         board.size() > 1 && i < std::min<std::size_t>(helperCount(), board.size() - 1); ++i) {
        auto help = [&] {
            ByteFile helperIn;
            if (!helperIn.open(source, ByteFile::Mode::Read))
                return;  // the pieces are left to the others
            LineReader reader(helperIn);
            std::stop_token helperStop = helpersStop.get_token();
            while (std::optional<std::size_t> k = board.take()) {
                if (!trackPiece(board[*k], helperIn, reader,
                                [&](std::uint64_t) { return !helperStop.stop_requested(); }))
                    return;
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
    auto abandon = [&](ScanOutcome outcome, std::string error) {
        helpersStop.request_stop();
        if (copier.joinable())
            copier.join();
        joinHelpers();
        copy.close();
        return failure(outcome, std::move(error));
    };
    auto complete = [&](const BoundsBox& box, std::uint64_t lines) {
        joinHelpers();
        if (copier.joinable()) {
            copier.join();
            if (stop.stop_requested())
                return abandon(ScanOutcome::Stopped, {});
            if (copied == CopyOutcome::ReadFailed)
                return abandon(ScanOutcome::SourceUnreadable, copyError);
            if (copied != CopyOutcome::Copied)
                return abandon(ScanOutcome::WorkingCopyFailed, copyError);
        }
        ScanResult result;
        result.outcome = ScanOutcome::BoundsBuilt;
        result.boundsLine = box.fileLine();
        result.boundsLine += kLineEnd;
        result.displayText = box.displayText();
        result.lineCount = lines;
        return result;
    };

    // The copier could not count the lines: its outcome tells why.
    auto copyFailed = [&] {
        helpersStop.request_stop();
        return complete({}, 0);
    };

    std::optional<std::uint64_t> lineCount;
    if (!copier.joinable()) {
        if (!in.seek(0))
            return abandon(ScanOutcome::SourceUnreadable, in.error());
        LineReader reader(in);
        lineCount = reader.countRemaining();
        if (reader.failed())
            return abandon(ScanOutcome::SourceUnreadable, in.error());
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

    LineReader reader(in);
    bool countFailed = false;
    for (std::optional<std::size_t> k = 0; k; k = board.take()) {
        // Progress is reported as the lines go while the pieces before this one are done.
        auto [piecesDone, linesDone] = board.doneInOrder();
        bool inOrder = piecesDone == *k;
        bool goOn = trackPiece(board[*k], in, reader, [&](std::uint64_t line) {
            if (stop.stop_requested())
                return false;
            countFailed = inOrder && !reportUpTo(linesDone + line, false);
            return !countFailed;
        });
        if (!goOn && !countFailed)
            return abandon(ScanOutcome::Stopped, {});
        if (!goOn)
            return copyFailed();
        if (board[*k].readFailed)
            return abandon(ScanOutcome::SourceUnreadable, board[*k].error);
        board.markDone(*k);
        auto [done, lines] = board.doneInOrder();
        if (lines > 0 && !reportUpTo(lines - 1, false))
            return copyFailed();
    }
    joinHelpers();
    if (stop.stop_requested())
        return abandon(ScanOutcome::Stopped, {});

    // The pieces joined in order: a piece that resumed in an unknown state is completed with
    // the state where the one before it ended, or followed again from there.
    BoundsBox box = board[0].tracker.box();
    ModalState state = board[0].tracker.state();
    std::uint64_t lines = board[0].lines;
    for (std::size_t k = 1; k < board.size(); ++k) {
        Piece& piece = board[k];
        if (piece.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, piece.error);
        lines += piece.lines;
        if (piece.tracker.canFinish(state)) {
            piece.tracker.finish(state);
            box.merge(piece.tracker.box());
            state = piece.tracker.state(state);
            continue;
        }
        Piece again;
        again.begin = piece.begin;
        again.end = piece.end;
        again.tracker = BoundsTracker::startingIn(state);
        if (!trackPiece(again, in, reader, [&](std::uint64_t) { return !stop.stop_requested(); }))
            return abandon(ScanOutcome::Stopped, {});
        if (again.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, again.error);
        box.merge(again.tracker.box());
        state = again.tracker.state();
    }
    if (lines > 0 && !reportUpTo(lines - 1, true))
        return copyFailed();
    in.close();
    return complete(box, lines);
}

}  // namespace vexlo::gcode
