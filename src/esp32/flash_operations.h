#pragma once

#include <cstdint>
#include <future>
#include <vector>

#include "esp32/esp32_chip.h"
#include "esp32/image_segment.h"
#include "esp32/tool_arguments.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief The flash size the chip reports through its JEDEC ID, or 0 when the capacity byte is
/// not one of a known size; throws FatalError when no flash answers (ID all zeros or all ones).
std::uint32_t detectFlashSize(Esp32Chip& chip, const ToolOutput& output);

/// @brief Each segment's bytes deflated by zlib, in the segments' order.
using CompressedSegments = std::vector<std::vector<std::uint8_t>>;

/// @brief Deflates the segments on a thread of its own, so that the work is done while the chip
/// is reached; `segments` must outlive the result. A failure comes out of get() as FatalError.
std::future<CompressedSegments> compressInBackground(const std::vector<ImageSegment>& segments);

/// @brief Writes the segments, compressed when `compressed` is given (else plain), and checks
/// each by MD5.
void writeFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                const CompressedSegments* compressed, const ToolOutput& output);

/// @brief Erases the whole flash (the stub's ERASE_FLASH, or the ROM's FLASH_BEGIN over the
/// flash size) and checks by MD5 that it reads as erased.
void eraseFlash(Esp32Chip& chip, std::uint32_t flashSize, const ToolOutput& output);

/// @brief What --after asks for: a hard reset through RTS, or staying in the loader.
void finishRun(Esp32Chip& chip, AfterAction after, const ToolOutput& output);

}  // namespace vexlo::flashing
