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

}  // namespace vexlo::flashing
