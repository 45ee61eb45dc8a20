#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexlo::flashing {

/// @brief SHA-256 digest (FIPS 180-4) of a whole buffer, as appended to ESP32 images.
std::array<std::uint8_t, 32> sha256(const std::uint8_t* data, std::size_t size);

}  // namespace vexlo::flashing
