#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::wifi {

/// @brief What a program run printed and how it ended.
struct ProcessOutput {
    bool ran = false;                ///< false: the program could not be started
    int exitCode = -1;               ///< -1 when it was killed or ran out of time
    std::vector<std::string> lines;  ///< standard output as UTF-8 lines, without line ends
};

/// @brief Runs a program with an argument vector, never through a command shell, and collects
/// its standard output (read in the system's code page, handed back as UTF-8).
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    /// @brief Runs the program (looked up on the PATH) and waits for it, at most the runner's
    /// time limit; each argument reaches it as one argument, whatever characters it holds.
    virtual ProcessOutput run(const std::string& program,
                              const std::vector<std::string>& arguments) = 0;
};

/// @brief The platform's runner (posix_spawn, or CreateProcess with quoted arguments).
std::unique_ptr<ProcessRunner> makeProcessRunner(
    std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

/// @brief Splits output text into lines at LF, dropping a CR before it.
std::vector<std::string> splitOutputLines(const std::string& text);

}  // namespace vexlo::wifi
