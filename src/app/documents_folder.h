#pragma once

#include <filesystem>

namespace vexlo::app {

/// @brief The user's documents folder, or the home folder where there is none.
std::filesystem::path documentsFolder();

}  // namespace vexlo::app
