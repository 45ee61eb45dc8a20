#pragma once

namespace vexlo::app {

/// @brief Builds and shows a fresh launcher; when it cannot be built, says why in a message box
/// and answers false.
bool showNewLauncher();

}  // namespace vexlo::app
