#pragma once

#include <vector>

#include "esp32/flash_range.h"
#include "esp32/image_segment.h"

namespace vexlo::flashing {

/// @brief The segments cut where the range begins and ends, so that the bytes inside it form
/// segments of their own, which a write can leave out. The range should lie on sector
/// boundaries, as the pieces are erased and written whole sectors at a time.
std::vector<ImageSegment> cutAround(std::vector<ImageSegment> segments, const FlashRange& range);

/// @brief Whether the segment lies wholly inside the range.
bool liesWithin(const ImageSegment& segment, const FlashRange& range);

/// @brief The flash a write of the segment erases and programs: whole sectors, from the one it
/// starts in to the one it ends in. The ROM rounds a begin up to its block size and pads the
/// last block, the stub erases 64 KB at a time only where the region holds them whole: neither
/// reaches past the last sector.
FlashRange sectorsOf(const ImageSegment& segment);

/// @brief The first segment whose write would erase or program any of the range; none for a
/// write that leaves the range as it is.
const ImageSegment* firstReachingInto(const std::vector<ImageSegment>& segments,
                                      const FlashRange& range);

}  // namespace vexlo::flashing
