#pragma once

#include <functional>

namespace vexlo::app {

/// @brief Work the process must see through before it ends (a board being written), whichever
/// way it ends: the last window closed, the launcher closed, the session ending.
using ExitWait = std::function<void()>;

/// @brief Adds a wait; each runs once, in the order added, when runExitWaits() is called.
void addExitWait(ExitWait wait);

/// @brief Runs the waits (the program's exit calls it after its last window is gone).
void runExitWaits();

}  // namespace vexlo::app
