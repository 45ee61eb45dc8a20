#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::flashing {

/// @brief A run of bytes to be written at a flash address.
struct ImageSegment {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

}  // namespace vexlo::flashing
