#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vexlo::testing {

/// @brief A simulator program started for a test: it prints the device path of its
/// pseudo-terminal as its first line of output; stopped (SIGTERM, then SIGKILL) on destruction.
class SimProcess {
  public:
    /// @brief program: a name in the programs folder (bin/) or a path; arguments follow.
    SimProcess(const std::string& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds startTimeout = std::chrono::seconds(10));
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& devicePath() const { return devicePath_; }
    pid_t pid() const { return pid_; }
    /// @brief Presses the simulated chip's reset button (SIGUSR2): what is sent afterwards meets
    /// the ROM loader afresh.
    void pressReset();
    /// @brief Sends SIGTERM and waits for the exit status (the simulator saves its state files).
    int stop();
    bool running() const;

  private:
    pid_t pid_ = -1;
    int outputFd_ = -1;
    std::string devicePath_;
};

/// @brief The folder that holds the built programs.
std::string programFolder();

}  // namespace vexlo::testing
