#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::flashing {

/// @brief A run of bytes to be written at a flash address.
struct ImageSegment {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

/// @brief One image file as it lands in flash: its name and the bytes it places.
struct PlacedImageFile {
    std::string path;  ///< UTF-8
    std::vector<ImageSegment> segments;
};

}  // namespace vexlo::flashing
