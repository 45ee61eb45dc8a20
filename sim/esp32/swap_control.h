#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::sim {

/// @brief One line of the control file: the board taken out, or a new one put in.
struct SwapCommand {
    enum class Kind { TakeOut, PutIn } kind = Kind::PutIn;
    std::optional<std::string> mac;  ///< put in: this MAC instead of the next one
    bool fusesBurned = false;        ///< put in: its flash voltage eFuses burned already
    bool keepFlash = false;          ///< put in: the flash keeps what the board before left
    bool efuseWriteProtected = false;
    std::optional<int> stuckEfuseBit;
};

/// @brief Reads one control line ("out", "in mac=24:0a:c4:00:00:07 fuses-burned ..."); throws
/// std::runtime_error naming what is wrong. Blank lines and lines starting with '#' give nothing.
std::optional<SwapCommand> parseSwapCommand(const std::string& line);

/// @brief The control file of the simulated chip's socket: emptied at start; every whole line
/// appended to it later is one command, carried out in order.
class SwapControl {
  public:
    /// @brief Creates (or empties) the file; throws std::runtime_error when it cannot.
    explicit SwapControl(std::string file);

    /// @brief The lines appended since the last call, at most every 20 ms of wall time (the
    /// simulator's loop asks after every request).
    std::vector<std::string> newLines();

  private:
    std::string file_;
    std::uint64_t offset_ = 0;
    std::string partial_;
    std::chrono::steady_clock::time_point nextLook_{};
};

/// @brief The control file's usage lines.
const char* swapUsage();

}  // namespace vexlo::sim
