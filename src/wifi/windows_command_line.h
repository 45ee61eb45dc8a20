#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::wifi {

/// @brief One argument quoted for a Windows command line so that the C runtime's parsing (and
/// CommandLineToArgvW) gives it back unchanged.
std::string quoteWindowsArgument(std::string_view argument);

/// @brief The whole command line: program and arguments, each quoted where needed.
std::string windowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace vexlo::wifi
