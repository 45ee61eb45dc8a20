#pragma once

#include <functional>
#include <string>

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
    /// @brief Why the job failed, in one line (the failure's message), and the system's error
    /// number of a serial port failure (0 for any other failure); told before the failed lane
    /// state. Optional.
    std::function<void(const std::string& reason, int errorNumber)> failed;
};

}  // namespace vexlo::flashing
