#pragma once

#include <cstdint>

#include "soak_run.h"

namespace vexlo::soak {

/// @brief One flash job through vexlo-flash against vexlo-esp32-sim with faults drawn from the
/// seed; success must leave the image in the simulated flash.
RunResult flashRun(std::uint64_t seed);

/// @brief One eFuse burn (set_flash_voltage 3.3V) with faults drawn from the seed; nothing but
/// the three flash voltage bits may ever change, and success must leave all three burned.
RunResult efuseRun(std::uint64_t seed);

}  // namespace vexlo::soak
