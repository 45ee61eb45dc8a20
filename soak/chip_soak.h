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

/// @brief One firmware update of a board whose nvs holds settings: write_flash --keep-nvs of a
/// merged image, at times with --backup-dir, with faults drawn from the seed (among them a flash
/// that erases past what is written). Success must leave the board's settings as they were and
/// the rest of the image written, and a backup equal to the flash before.
RunResult updateRun(std::uint64_t seed);

/// @brief A write killed part way (a closed window, a pulled cable on the host's side), then
/// the next job on the same chip: it must succeed, or fail saying to reset the board.
RunResult cutWriteRun(std::uint64_t seed);

}  // namespace vexlo::soak
