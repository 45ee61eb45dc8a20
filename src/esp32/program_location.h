#pragma once

#include <filesystem>

namespace vexlo::flashing {

/// @brief The file of the running program, or an empty path when the system does not say.
std::filesystem::path runningProgramFile();

}  // namespace vexlo::flashing
