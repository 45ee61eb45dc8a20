#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "gcode/byte_file.h"

namespace vexlo::gcode {

/// @brief The line end written into the working copy and the output: CR LF on Windows, LF
/// elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

/// @brief Writes lines with the platform's line end into an open file (not owned), through a
/// buffer of its own; the first failed write sticks.
class LineWriter {
  public:
    explicit LineWriter(ByteFile& file, std::size_t bufferSize = std::size_t{1} << 20);

    /// @brief Appends the text and, when withEnd, the line end.
    bool writeLine(std::string_view text, bool withEnd);
    /// @brief Hands the buffered bytes to the file.
    bool flush();
    bool failed() const { return file_.failed(); }

  private:
    bool append(std::string_view bytes);

    ByteFile& file_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace vexlo::gcode
