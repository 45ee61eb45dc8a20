#pragma once

#include <functional>
#include <string_view>

#include "esp32/write_facts.h"
#include "flashing/job_failure.h"

namespace vexlo::flashing {

/// @brief What a flash worker reports to the window that started it.
///
/// The worker calls these on its own thread; a window implements them by posting to the GUI
/// thread with its life token, so that calls reaching a closed window are dropped.
struct FlashingOwner {
    /// @brief Sets the window-level state (ESP_FDL_STATE) to a lane state code.
    std::function<void(int state)> setWindowState;
    /// @brief Sets the state of production lane 1 to 4 (ESP_FDL_STATE1 .. ESP_FDL_STATE4).
    std::function<void(int lane, int state)> setLaneState;
    /// @brief Asks the window to re-read its states and refresh its display (update_picNewPort).
    std::function<void()> refresh;
    /// @brief When set, every text of the job, the worker's and the engine's, comes here instead
    /// of the process's standard output.
    std::function<void(std::string_view text)> output;
    /// @brief When set, told how the job failed, after its failure lines and before the failed
    /// state.
    std::function<void(const JobFailure& failure)> failed;
    /// @brief When set, told what a flash or erase run found and did (as far as it got), right
    /// after the engine returned or failed and before the job's lines about its outcome.
    std::function<void(const WriteFacts& facts)> facts;
};

}  // namespace vexlo::flashing
