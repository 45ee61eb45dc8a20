#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "esp32/changed_runs.h"
#include "esp32/esp32_chip.h"
#include "esp32/image_segment.h"
#include "esp32/tool_arguments.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief The flash size the chip reports through its JEDEC ID, or 0 when the capacity byte is
/// not one of a known size; throws FatalError when no flash answers (ID all zeros or all ones).
std::uint32_t detectFlashSize(Esp32Chip& chip, const ToolOutput& output);
/// @brief The flash size in bytes that a JEDEC ID's capacity byte stands for, as Espressif's
/// tool reads it (0x12-0x1C, 0x20-0x22, 0x32-0x3A); 0 for a code it does not know.
std::uint32_t flashSizeOfCapacityCode(std::uint8_t code);
/// @brief detectFlashSize, with a "Detected flash size:" line when the size is known.
std::uint32_t reportFlashSize(Esp32Chip& chip, const ToolOutput& output);

/// @brief Each segment's bytes deflated by zlib, in the segments' order.
using CompressedSegments = std::vector<std::vector<std::uint8_t>>;

/// @brief The segments' compressed streams, got when first needed: a write that sends no whole
/// segment does not wait for them.
using CompressedStreams = std::function<const CompressedSegments&()>;

/// @brief Deflates the segments on a thread of its own, so that the work is done while the chip
/// is reached; `segments` must outlive the result. A failure comes out of get() as FatalError.
std::future<CompressedSegments> compressInBackground(const std::vector<ImageSegment>& segments);

/// @brief Writes the segments, compressed when `compressed` is given (else plain), and checks
/// each by MD5.
void writeFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                const CompressedSegments* compressed, const ToolOutput& output);

/// @brief The board's digests asked of the chip (SPI_FLASH_MD5).
BoardDigest digestFromChip(Esp32Chip& chip);

/// @brief Writes only the sectors the board does not already hold (findChangedRuns, asking
/// `board`), each run with its own begin, data and end, compressed when `compressed` is given
/// (a run that is a whole segment sends that segment's stream), then checks each segment by MD5
/// as writeFlash does. A board that holds the whole image is not written: the comparison has
/// checked every byte. The comparison runs while `compressed` may still be in the making.
/// Answers what was found and written.
ChangedRuns writeChangedFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                              const CompressedStreams* compressed, const ToolOutput& output,
                              const BoardDigest& board);

/// @brief Ends a compressed write that an earlier run left open in a flasher stub it left
/// running, and empties the stub's output buffer, which would shift this run's data by what it
/// still holds: a short write of erased bytes into `sector`, which this run writes next.
/// Answers whether there was such a write.
bool endWriteLeftOpen(Esp32Chip& chip, std::uint32_t sector, const ToolOutput& output);

/// @brief Erases the whole flash (the stub's ERASE_FLASH, or the ROM's FLASH_BEGIN over the
/// flash size) and checks by MD5 that it reads as erased.
void eraseFlash(Esp32Chip& chip, std::uint32_t flashSize, const ToolOutput& output);

/// @brief Erases whole sectors (the stub's ERASE_REGION, or the ROM's FLASH_BEGIN over the
/// region) and checks by MD5 that they read as erased.
void eraseRegion(Esp32Chip& chip, std::uint32_t offset, std::uint32_t size,
                 const ToolOutput& output);

/// @brief Reads a region (through the stub, or slowly through the ROM loader), with progress
/// texts ("Reading at ... (n %)").
std::vector<std::uint8_t> readFlash(Esp32Chip& chip, std::uint32_t offset, std::uint32_t size,
                                    const ToolOutput& output);

/// @brief Compares each segment with the flash by MD5; throws FatalError naming the first
/// region that differs, after all are checked.
void verifyFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                 const ToolOutput& output);

/// @brief Puts the chip's line back to the start rate when a run changed it, so that the next
/// run (of any tool) finds a chip that stays in its loader where every tool starts.
void restoreStartBaud(Esp32Chip& chip, const ToolOutput& output);

/// @brief What --after asks for: a hard reset through RTS, or staying in the loader (at the
/// start rate); true when the board was reset into its firmware.
bool finishRun(Esp32Chip& chip, AfterAction after, const ToolOutput& output);

}  // namespace vexlo::flashing
