#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vexlo::soak {

/// @brief How one soak run ended.
enum class Verdict {
    Verified,      ///< reported success, and the board or chip holds what was asked
    ClearFailure,  ///< reported failure with a message
    Wrong,         ///< reported success while the result differs, or touched what it must not
    Unclear,       ///< failed without a message, or crashed
    Hang,          ///< still running at its time limit (killed)
    Exception,     ///< the program under test threw
};

/// @brief One run's verdict and what it had to say.
struct RunResult {
    Verdict verdict = Verdict::Unclear;
    std::string faults;  ///< the faults drawn, as simulator options
    std::string detail;  ///< why, for the lines that are no verified success or clear failure
    bool readBackSpoiled = false;  ///< settings: "$$" did not show every value (line noise)
};

/// @brief A run's own random source: its seed replays it.
using RunRandom = std::mt19937_64;

/// @brief True with the given chance.
bool chance(RunRandom& random, double p);
/// @brief A value drawn evenly from [low, high].
double between(RunRandom& random, double low, double high);

/// @brief A program run to its end or its time limit, its output kept.
struct ChildOutcome {
    bool timedOut = false;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool cut = false;  ///< killed at the `cutAfter` asked for, as a pulled cable or a closed window
    std::string output;
};

/// @brief Runs a program of the programs folder with the arguments, killing it at the limit;
/// with `cutAfter` it is killed then (SIGKILL) unless it has ended before.
ChildOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds limit,
                        std::optional<std::chrono::milliseconds> cutAfter = std::nullopt);

/// @brief A fresh temporary folder, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace vexlo::soak
