#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "esp32/image_segment.h"

namespace vexlo::flashing {

/// @brief The board's MD5 of a flash region, as 32 lower-case hex digits.
using BoardDigest = std::function<std::string(std::uint32_t address, std::uint32_t size)>;

/// @brief What a write that leaves out what the board already holds has to send.
struct ChangedRuns {
    /// @brief The pieces to write, in address order: each begins on a sector, lies in one
    /// segment and is written with its own begin, data and end.
    std::vector<ImageSegment> runs;
    /// @brief For each run, the segment it was cut from (an index into the segments given).
    std::vector<std::size_t> segmentOf;
    std::uint64_t imageBytes = 0;    ///< the bytes the segments place
    std::uint64_t writtenBytes = 0;  ///< the bytes of the runs
    std::size_t questions = 0;       ///< the digests asked of the board

    std::uint64_t sameBytes() const { return imageBytes - writtenBytes; }
};

/// @brief Bytes per probe block, measured on the paced simulated chip at 921600 baud (the
/// changed-write bench): 16 KB asks four times the questions (the same 1 MB again took 1.41 s
/// against 1.07 s, an image that differs everywhere 1.02 against 1.00 times a full write);
/// 256 KB is no faster than 64 KB but rewrites up to 252 KB where only a block's first sector
/// changed.
inline constexpr std::uint32_t kProbeBlockSize = 64 * 1024;

/// @brief Finds the sectors of the image the board does not already hold. A sector counts as
/// held when the board's bytes there are those a full write leaves: the segment's bytes, and
/// erased bytes after a segment's end up to the end of its last sector (which a full write
/// erases). Each probe block (aligned in the flash) is asked in two parts: its first sector,
/// and the rest. A first sector that differs marks the whole block to write without more
/// questions, since a block whose start changed has almost always changed further on (new
/// code, a different image, a write cut short); a rest that differs is asked sector by sector.
/// Segments must begin on sectors and not share one, as laid-out images do.
ChangedRuns findChangedRuns(const std::vector<ImageSegment>& segments, const BoardDigest& board,
                            std::uint32_t probeBlock = kProbeBlockSize);

/// @brief A BoardDigest that answers from a copy of the board's flash (from offset 0) instead of
/// asking the chip: after a backup has read it, or an erase has left it erased.
BoardDigest digestOfKnownFlash(const std::vector<std::uint8_t>& flash);

/// @brief "1,024 KB": a byte count in whole KB (rounded up, so that a few bytes are not
/// "0 KB"), with thousands grouped by commas.
std::string kilobytesText(std::uint64_t bytes);

}  // namespace vexlo::flashing
