#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "gcode/byte_file.h"
#include "gcode/line_reader.h"

namespace vexlo::gcode {

/// @brief How a copy ended.
enum class CopyOutcome { Copied, ReadFailed, WriteFailed, Stopped };

/// @brief Copies the file into out (open, not closed here) with every line end (CR LF, LF or a
/// lone CR) written as lineEnd ("\n" or "\r\n") and every other byte as it is: the same bytes
/// as writing each line that a LineReader gives followed by lineEnd. error gets the reason of a
/// failure. A counter, when given, is given every byte read. The copy starts at the byte offset
/// from, which must not fall between a CR and its LF. bytesRead, when given, gets the number of
/// bytes read from the source.
CopyOutcome copyWithLineEnds(const std::filesystem::path& source, ByteFile& out,
                             std::string_view lineEnd, std::stop_token stop, std::string& error,
                             std::size_t chunkSize = std::size_t{1} << 20,
                             LineCounter* counter = nullptr, std::uint64_t from = 0,
                             std::uint64_t* bytesRead = nullptr);

/// @brief Converts bytes given piece by piece from a line start on as copyWithLineEnds does.
class LineEndConverter {
  public:
    explicit LineEndConverter(std::string_view lineEnd) : lineEnd_(lineEnd) {}

    /// @brief Appends the converted piece to converted.
    void add(const char* data, std::size_t size, std::string& converted);
    /// @brief After the last piece: appends what a CR that ended it still needs.
    void finish(std::string& converted);

  private:
    std::string_view lineEnd_;
    bool crPending_ = false;
};

/// @brief Tells whether bytes, given piece by piece from a line start on, have every line end in
/// the form lineEnd already, so that copyWithLineEnds would copy them unchanged.
class LineEndsKept {
  public:
    explicit LineEndsKept(std::string_view lineEnd) : crLf_(lineEnd == "\r\n") {}

    /// @brief Takes the next piece; false from the first line end that would be converted on.
    bool add(const char* data, std::size_t size);
    /// @brief Whether all the bytes so far, ending here, are kept (a last CR alone is not).
    bool kept() const { return kept_ && !crPending_; }
    /// @brief The last piece ended with a CR whose LF must come first.
    bool crPending() const { return crPending_; }

  private:
    bool crLf_;
    bool kept_ = true;
    bool crPending_ = false;  // the last piece ended with a CR, whose LF must come first
};

/// @brief Finds, in the bytes of a file given piece by piece from its start, the offset from
/// which copyWithLineEnds changes something: the bytes before it are copied unchanged, and a
/// copy may start there.
class ConversionStart {
  public:
    explicit ConversionStart(std::string_view lineEnd) : kept_(lineEnd) {}

    /// @brief Takes the next piece.
    void add(const char* data, std::size_t size);
    /// @brief The offset, as soon as a piece shows it.
    std::optional<std::uint64_t> found() const { return found_; }
    /// @brief The offset once every piece was given; none when the copy changes nothing.
    std::optional<std::uint64_t> atEnd() const;

  private:
    LineEndsKept kept_;
    std::uint64_t at_ = 0;
    std::optional<std::uint64_t> found_;
};

}  // namespace vexlo::gcode
