#pragma once

#include <string>
#include <vector>

namespace vexlo::app {

/// @brief What the program's command line asks for.
struct StartOptions {
    bool production = false;  ///< --production: the production window instead of the launcher
    bool help = false;        ///< --help: the options, then end
    bool version = false;     ///< --version: the release, then end
    std::string error;        ///< an argument the program does not know, as a message
};

/// @brief Reads the arguments that follow the program's name.
StartOptions parseStartOptions(const std::vector<std::string>& arguments);

/// @brief The text --help shows.
const char* startUsage();

}  // namespace vexlo::app
