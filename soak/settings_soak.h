#pragma once

#include <cstdint>

#include "soak_run.h"

namespace vexlo::soak {

/// @brief One settings write through the write sequence against vexlo-board-sim with faults
/// drawn from the seed; a write reported as done must find every sent value on the board.
RunResult settingsRun(std::uint64_t seed);

}  // namespace vexlo::soak
