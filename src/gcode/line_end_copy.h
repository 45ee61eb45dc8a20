#pragma once

#include <filesystem>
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
/// failure. A counter, when given, is given every byte read.
CopyOutcome copyWithLineEnds(const std::filesystem::path& source, ByteFile& out,
                             std::string_view lineEnd, std::stop_token stop, std::string& error,
                             std::size_t chunkSize = std::size_t{1} << 20,
                             LineCounter* counter = nullptr);

}  // namespace vexlo::gcode
