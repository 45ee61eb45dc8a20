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

#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"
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
                      const ScanProgress& progress, std::stop_token stop, ScanSplit split) {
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

    // The working copy is written over where it stands and cut to its new length at the end,
    // which spares freeing its old pages first; a scan that fails empties it.
    if (workingCopy != nullptr) {
        ByteFile made;
        if (!made.open(*workingCopy, ByteFile::Mode::Update) || !made.close())
            return failure(ScanOutcome::WorkingCopyFailed, made.error());
    }
    auto emptyingWorkingCopy = [&](ScanResult result) {
        if (workingCopy != nullptr) {
            std::error_code ignored;
            fs::resize_file(*workingCopy, 0, ignored);
        }
        return result;
    };

    // Then a thread of its own counts the lines (for the progress figures) while this thread and
    // its helpers track the pieces of the file and write them into the working copy where they
    // stand in the source. The counter also finds the first byte whose line end the copy changes
    // (a CR LF where lines end with LF, a lone LF where they end with CR LF); from there on it
    // writes the working copy itself, converted.
    std::stop_source helpersStop;
    std::promise<std::optional<std::uint64_t>> countPromise;  // none when the reading failed
    std::future<std::optional<std::uint64_t>> counted = countPromise.get_future();
    std::string countError;
    WriteGate gate;
    std::optional<std::uint64_t> convertFrom;
    CopyOutcome converted = CopyOutcome::Copied;
    std::string convertError;
    std::uint64_t convertedEnd = 0;
    std::jthread counter([&] {
        ByteFile counting;
        LineCounter lines;
        ConversionStart start(kLineEnd);
        std::stop_token counterStop = helpersStop.get_token();
        bool stopped = false;
        auto closeGateAt = [&](std::optional<std::uint64_t> offset) {
            if (workingCopy != nullptr && offset && !convertFrom) {
                convertFrom = offset;
                gate.closeFrom(*offset);
            }
        };
        if (counting.open(source, ByteFile::Mode::Read)) {
            auto chunk = std::make_unique_for_overwrite<char[]>(LineReader::kDefaultChunk);
            while (std::size_t got = counting.read(chunk.get(), LineReader::kDefaultChunk)) {
                if ((stopped = counterStop.stop_requested()))
                    break;
                lines.add(chunk.get(), got);
                if (workingCopy != nullptr) {
                    start.add(chunk.get(), got);
                    closeGateAt(start.found());
                }
            }
            closeGateAt(start.atEnd());
        }
        countError = counting.error();
        bool countedAll = counting.isOpen() && !counting.failed() && !stopped;
        countPromise.set_value(countedAll ? std::optional<std::uint64_t>(lines.total())
                                          : std::nullopt);
        if (!countedAll || !convertFrom)
            return;
        ByteFile out;
        if (!out.open(*workingCopy, ByteFile::Mode::Update) || !out.seek(*convertFrom)) {
            converted = CopyOutcome::WriteFailed;
            convertError = out.error();
            return;
        }
        converted = copyWithLineEnds(source, out, kLineEnd, counterStop, convertError,
                                     LineReader::kDefaultChunk, nullptr, *convertFrom);
        convertedEnd = out.position();
        if (!out.close() && converted == CopyOutcome::Copied) {
            converted = CopyOutcome::WriteFailed;
            convertError = out.error();
        }
    });

    PieceBoard board(cutIntoPieces(source, size, split));
    CopyFailure copyFailure;
    std::vector<std::jthread> helpers;
    const std::size_t helpersWanted = std::min<std::size_t>(helperCount(), board.size() - 1);
    for (std::size_t i = 0; i < helpersWanted; ++i) {
        auto help = [&] {
            ByteFile helperIn;
            if (!helperIn.open(source, ByteFile::Mode::Read))
                return;  // the pieces are left to the others
            LineReader reader(helperIn);
            PieceWriter writer(workingCopy, gate, copyFailure);
            reader.observeChunks(
                [&](const char* data, std::size_t got) { writer.take(data, got); });
            std::stop_token helperStop = helpersStop.get_token();
            while (std::optional<std::size_t> k = board.take()) {
                if (!trackPiece(board[*k], helperIn, reader, writer,
                                [&](std::uint64_t) { return !helperStop.stop_requested(); }))
                    break;
                board.markDone(*k);
            }
            writer.close();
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
    // This thread's reader, whose chunks go into the working copy.
    LineReader reader(in);
    PieceWriter writer(workingCopy, gate, copyFailure);
    reader.observeChunks([&](const char* data, std::size_t got) { writer.take(data, got); });
    auto abandon = [&](ScanOutcome outcome, std::string error) {
        helpersStop.request_stop();
        joinHelpers();
        if (counter.joinable())
            counter.join();
        writer.close();  // before the working copy is emptied, lest its last bytes come after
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
        counter.join();  // its error is then there to be read
        return abandon(ScanOutcome::SourceUnreadable, countError);
    };

    for (std::optional<std::size_t> k = 0; k; k = board.take()) {
        // Progress is reported as the lines go while the pieces before this one are done.
        // Plain variables, not a structured binding: clang before 16 cannot capture those.
        const auto before = board.doneInOrder();
        const std::uint64_t linesDone = before.second;
        bool inOrder = before.first == *k;
        bool uncounted = false;
        bool goOn = trackPiece(board[*k], in, reader, writer, [&](std::uint64_t line) {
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
        if (copyFailure.happened())
            return abandon(ScanOutcome::WorkingCopyFailed, copyFailure.error());
        board.markDone(*k);
        auto [done, lines] = board.doneInOrder();
        if (lines > 0 && !reportUpTo(lines - 1, false))
            return countFailed();
    }
    writer.close();
    joinHelpers();
    if (stop.stop_requested())
        return abandon(ScanOutcome::Stopped, {});

    // The pieces joined in order: a piece that resumed in an unknown state is completed with
    // the state where the one before it ended, or followed again from there.
    BoundsBox box = board[0].tracker.box();
    ModalState state = board[0].tracker.state();
    std::uint64_t lines = board[0].lines;
    PieceWriter noWriter(nullptr, gate, copyFailure);
    reader.observeChunks([&](const char* data, std::size_t got) { noWriter.take(data, got); });
    for (std::size_t k = 0; k < board.size(); ++k) {
        Piece& piece = board[k];
        if (piece.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, piece.error);
        // Every piece but the last holds its whole span, and the last at least a byte, unless the
        // file shrank while it was read: its copy would then have holes.
        bool whole = k + 1 < board.size() ? piece.bytes == piece.end - piece.begin
                                          : piece.bytes > 0 || board.size() == 1;
        if (!whole)
            return abandon(ScanOutcome::SourceUnreadable, kChangedWhileRead);
        if (k == 0)
            continue;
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
        if (!trackPiece(again, in, reader, noWriter,
                        [&](std::uint64_t) { return !stop.stop_requested(); }))
            return abandon(ScanOutcome::Stopped, {});
        if (again.readFailed)
            return abandon(ScanOutcome::SourceUnreadable, again.error);
        box.merge(again.tracker.box());
        state = again.tracker.state();
    }
    if (lines > 0 && !reportUpTo(lines - 1, true))
        return countFailed();
    if (stop.stop_requested())
        return abandon(ScanOutcome::Stopped, {});  // perhaps told by the last progress steps
    in.close();

    if (workingCopy != nullptr) {
        counter.join();  // once it has converted its part
        if (stop.stop_requested())
            return abandon(ScanOutcome::Stopped, {});
        if (copyFailure.happened())
            return abandon(ScanOutcome::WorkingCopyFailed, copyFailure.error());
        std::uint64_t copyEnd = board[board.size() - 1].begin + board[board.size() - 1].bytes;
        if (convertFrom) {
            if (converted == CopyOutcome::ReadFailed)
                return abandon(ScanOutcome::SourceUnreadable, convertError);
            if (converted != CopyOutcome::Copied)
                return abandon(ScanOutcome::WorkingCopyFailed, convertError);
            copyEnd = convertedEnd;
        }
        std::error_code cutError;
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
    return result;
}

}  // namespace vexlo::gcode
