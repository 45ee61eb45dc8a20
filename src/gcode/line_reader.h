#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gcode/byte_file.h"

namespace vexlo::gcode {

/// @brief Counts the lines of bytes given piece by piece, as a LineReader splits them.
class LineCounter {
  public:
    /// @brief Takes the next piece.
    void add(const char* data, std::size_t size);
    /// @brief The lines so far; a last line without an end counts too.
    std::uint64_t total() const { return ends_ + (open_ ? 1 : 0); }

  private:
    std::uint64_t ends_ = 0;
    bool crPending_ = false;  // the last piece ended with a CR (counted), whose LF may follow
    bool open_ = false;       // bytes have come since the last line end
};

/// @brief Splits a byte file into lines ended by CR LF, LF or a lone CR, without converting a
/// single byte of their text.
class LineReader {
  public:
    static constexpr std::size_t kDefaultChunk = std::size_t{1} << 20;

    /// @brief Reads from an open file (not owned), from where it stands, in chunks of the given
    /// size, and at most limit bytes.
    explicit LineReader(ByteFile& file, std::size_t chunkSize = kDefaultChunk,
                        std::uint64_t limit = UINT64_MAX);

    /// @brief The next line without its line end, valid until the next call; hadEnd tells
    /// whether a line end followed it. False at the end of the input or on a read failure.
    bool next(std::string_view& line, bool& hadEnd);

    /// @brief Counts the lines from here to the end of the input, consuming them.
    std::uint64_t countRemaining();

    /// @brief A read failed (the file's error() says why).
    bool failed() const { return file_.failed(); }

    /// @brief Starts over from where the file now stands (after a seek), reading at most limit
    /// bytes, with the same buffer.
    void restart(std::uint64_t limit = UINT64_MAX);

    /// @brief Is given every chunk of bytes as it is read, before its lines are handed out.
    using ChunkObserver = std::function<void(const char* data, std::size_t size)>;
    void observeChunks(ChunkObserver observer) { observer_ = std::move(observer); }

  private:
    bool refill();

    ByteFile& file_;
    std::unique_ptr<char[]> buffer_;  // not cleared: only bytes read into it are used
    std::size_t capacity_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool skipLf_ = false;  // the last line ended with a CR at the end of a chunk
    bool eof_ = false;
    std::uint64_t left_;  // bytes it may still read
    std::string carry_;   // a line that spans chunks
    ChunkObserver observer_;
};

}  // namespace vexlo::gcode
