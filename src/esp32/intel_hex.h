#pragma once

#include <string_view>
#include <vector>

#include "esp32/image_segment.h"

namespace vexlo::flashing {

/// @brief Reads an Intel HEX text (record types 00 to 05) into contiguous segments, sorted by
/// address; throws FatalError naming the line of a broken record, an overlap or a missing end.
std::vector<ImageSegment> parseIntelHex(std::string_view text);

}  // namespace vexlo::flashing
