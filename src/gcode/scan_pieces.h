#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gcode/bounds_scan.h"
#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"

namespace vexlo::gcode {

/// @brief A run of whole lines of the file, tracked by whichever thread took it.
struct Piece {
    std::uint64_t begin = 0;
    std::uint64_t end = UINT64_MAX;  ///< the last piece goes on to the end of the file
    BoundsTracker tracker = BoundsTracker::resumingUnknownState();
    std::uint64_t lines = 0;
    bool readFailed = false;
    std::string error;
    std::uint64_t bytes = 0;                         ///< read so far
    LineEndsKept lineEnds = LineEndsKept(kLineEnd);  ///< whether its copy would change nothing
};

/// @brief The file cut at line starts near every split.pieceSize bytes; one piece when it is
/// small. Only the first piece starts in a known state.
std::vector<Piece> cutIntoPieces(const std::filesystem::path& source, std::uint64_t size,
                                 ScanSplit split);

/// @brief The pieces of a scan, handed out one after the other to the threads that track them.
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
    void markDone(std::size_t k);
    /// @brief The lines of the pieces done in a row from the first, and how many pieces those are.
    std::pair<std::size_t, std::uint64_t> doneInOrder();

  private:
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_ = 1;
    std::mutex mutex_;
    std::vector<bool> done_;
    std::size_t inOrder_ = 0;
    std::uint64_t linesInOrder_ = 0;
};

/// @brief Follows the lines of the piece with the reader of the open source, counting the bytes
/// read. Every kProgressStep lines it asks step(the line's number within the piece) whether to go
/// on; false when told to stop.
template <typename Step>
bool trackPiece(Piece& piece, ByteFile& in, LineReader& reader, const Step& step) {
    if (!in.seek(piece.begin)) {
        piece.readFailed = true;
        piece.error = in.error();
        return true;
    }
    reader.restart(piece.end == UINT64_MAX ? UINT64_MAX : piece.end - piece.begin);
    reader.observeChunks([&piece](const char* data, std::size_t got) {
        piece.bytes += got;
        piece.lineEnds.add(data, got);
    });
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

}  // namespace vexlo::gcode
