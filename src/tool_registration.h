#pragma once

namespace vexlo {

/// @brief Makes the program's tool windows available to the launcher.
void registerTools();

}  // namespace vexlo
