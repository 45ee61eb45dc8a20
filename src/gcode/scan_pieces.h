#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "gcode/bounds_scan.h"
#include "gcode/bounds_tracker.h"
#include "gcode/byte_file.h"
#include "gcode/line_reader.h"

namespace vexlo::gcode {

/// @brief A run of whole lines of the file, tracked by whichever thread took it.
struct Piece {
    std::uint64_t begin = 0;
    std::uint64_t end = UINT64_MAX;  ///< the last piece goes on to the end of the file
    BoundsTracker tracker = BoundsTracker::resumingUnknownState();
    std::uint64_t lines = 0;
    bool readFailed = false;
    std::string error;
    std::uint64_t bytes = 0;  ///< read so far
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

/// @brief The first failure to write the working copy, from whichever thread.
class CopyFailure {
  public:
    void record(const std::string& error);
    bool happened() const { return happened_.load(); }
    std::string error() const;

  private:
    std::atomic<bool> happened_ = false;
    mutable std::mutex mutex_;
    std::string error_;
};

/// @brief Where the piece threads may write the working copy: below the first byte whose line
/// end the copy changes. From there on the working copy is the converter's.
class WriteGate {
  public:
    /// @brief Takes the lock once while no other thread can: the MinGW threads library sets up
    /// a statically initialised lock on its first use, and of threads that use it first at once
    /// some get EINVAL, which the standard library ignores: they would go on holding nothing.
    WriteGate() { std::unique_lock lock(mutex_); }

    /// @brief Writes those of the bytes at the offset that lie below the limit with
    /// writeBytes(offset, data, size), before the limit can move; false when writeBytes failed.
    template <typename WriteBytes>
    bool write(std::uint64_t offset, const char* data, std::size_t size,
               const WriteBytes& writeBytes) {
        std::shared_lock lock(mutex_);
        if (offset >= limit_)
            return true;
        return writeBytes(offset, data,
                          static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - offset)));
    }
    /// @brief No byte from the offset on is written by the piece threads once this returns.
    void closeFrom(std::uint64_t offset) {
        std::unique_lock lock(mutex_);
        limit_ = std::min(limit_, offset);
    }

  private:
    std::shared_mutex mutex_;
    std::uint64_t limit_ = UINT64_MAX;
};

/// @brief Writes the bytes of the pieces one thread tracks into the working copy (which must
/// exist), each where it stands in the source, as far as the gate lets it.
class PieceWriter {
  public:
    /// @brief No working copy (nullptr): nothing is written, the bytes are only counted.
    PieceWriter(const std::filesystem::path* workingCopy, WriteGate& gate, CopyFailure& failure)
        : workingCopy_(workingCopy), gate_(gate), failure_(failure) {}

    void begin(Piece& piece);
    /// @brief The piece's next bytes, as read.
    void take(const char* data, std::size_t size);
    /// @brief Closes the working copy, recording a failure.
    void close();

  private:
    bool open();

    const std::filesystem::path* workingCopy_;
    WriteGate& gate_;
    CopyFailure& failure_;
    ByteFile out_;
    bool opened_ = false;
    Piece* piece_ = nullptr;
};

/// @brief Follows the lines of the piece with the reader of the open source, whose chunks go to
/// the writer. Every kProgressStep lines it asks step(the line's number within the piece)
/// whether to go on; false when told to stop.
template <typename Step>
bool trackPiece(Piece& piece, ByteFile& in, LineReader& reader, PieceWriter& writer,
                const Step& step) {
    if (!in.seek(piece.begin)) {
        piece.readFailed = true;
        piece.error = in.error();
        return true;
    }
    reader.restart(piece.end == UINT64_MAX ? UINT64_MAX : piece.end - piece.begin);
    writer.begin(piece);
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
