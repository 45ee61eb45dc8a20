#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace vexlo::sim {

/// @brief The eFuse controller of the simulated ESP32: block 0's burned cells, read registers
/// (latched by a read command) and write registers, the write registers and cells of blocks 1
/// to 3 (keys and user data), and the control registers. Programming burns the bits of every
/// block's write registers (0 -> 1, for ever), as the real controller does, when it is set up
/// as the real one needs: CONF 0x5A5A, CMD 2, timing for the crystal. WR_DIS bit 5 protects the
/// XPD_SDIO bits; a "stuck" bit never burns. Each program or read command keeps CMD set for the
/// command time (wall-clock time, paced or not), as the real controller does. The file holds block
/// 0's seven words, then the 24 words of blocks 1 to 3.
class SimEfuses {
  public:
    /// @brief Loads the cells from `file` when it exists, else takes `fresh` and saves them.
    SimEfuses(const std::string& file, int crystalMhz, const std::array<std::uint32_t, 7>& fresh);

    /// @brief Register access within the controller's range; false when the address is not one.
    bool read(std::uint32_t address, std::uint32_t& value) const;
    bool write(std::uint32_t address, std::uint32_t value);

    std::array<std::uint32_t, 7>& cells() { return cells_; }
    /// @brief Copies the cells into the read registers (as at power-on).
    void latch() { readRegs_ = cells_; }
    void setStuckBit(int bit) { stuckWord4_ |= 1u << bit; }
    /// @brief How long CMD stays set after a program or read command.
    void setCommandTime(std::chrono::milliseconds time) { commandTime_ = time; }
    /// @brief Leaves every write register holding bits, as an interrupted session can.
    void fillWriteRegisters(std::uint32_t pattern);
    /// @brief Bits burned so far in this run, per word (for the log).
    unsigned burns() const { return burns_; }
    void save() const;

  private:
    void program();

    std::string file_;
    int crystalMhz_;
    std::array<std::uint32_t, 7> cells_{};
    std::array<std::uint32_t, 7> readRegs_{};
    std::array<std::uint32_t, 7> writeRegs_{};
    std::array<std::uint32_t, 24> otherCells_{};      ///< blocks 1 to 3
    std::array<std::uint32_t, 24> otherWriteRegs_{};  ///< blocks 1 to 3
    std::uint32_t clk_ = 0, conf_ = 0, cmd_ = 0, dacConf_ = 0;
    std::chrono::milliseconds commandTime_{0};
    std::chrono::steady_clock::time_point commandDone_{};
    std::uint32_t stuckWord4_ = 0;
    unsigned burns_ = 0;
};

}  // namespace vexlo::sim
