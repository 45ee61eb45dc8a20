#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo::bench {

/// @brief A deterministic sound ESP32 image for 0x0 whose application compresses like firmware
/// (to about 63 %): machine code drawn from a small, skewed instruction vocabulary, string
/// tables, zero-filled data and a share of incompressible tables.
std::vector<std::uint8_t> firmwareImage(std::size_t size);

}  // namespace vexlo::bench
