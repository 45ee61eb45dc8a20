#pragma once

#include <string>
#include <string_view>

namespace vexlo::app {

/// @brief The release of the whole toolbox, e.g. "1.1.2".
std::string_view releaseVersion();

/// @brief What --version prints: the program's name, the release and the toolbox it belongs to.
std::string versionText(std::string_view program);

/// @brief When the first argument is "--version", prints versionText on standard output and
/// answers true (the program then ends with status 0).
bool printVersionIfAsked(int argc, char** argv, std::string_view program);

}  // namespace vexlo::app
