#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim_efuses.h"
#include "sim_flash.h"
#include "sim_options.h"
#include "simulated_rom.h"
#include "simulated_stub.h"

namespace vexlo::sim {

/// @brief One board in the simulated socket: its own options (MAC, fuses, faults), its flash and
/// eFuses (kept in the files the options name), its ROM loader and, once started, its flasher
/// stub. A board that is put in later is a new object: nothing of the board before survives but
/// what its files keep.
class SimBoard {
  public:
    /// @brief Builds the board from the options' files (fresh eFuses and an erased flash where
    /// there are none) and applies the options' fuse faults.
    explicit SimBoard(const SimOptions& options);
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    const SimOptions& options() const { return options_; }
    SimFlash& flash() { return flash_; }
    SimEfuses& efuses() { return efuses_; }
    SimulatedRom& rom() { return rom_; }
    /// @brief The flasher stub once the ROM has started it, else nullptr.
    std::unique_ptr<SimulatedStub>& stub() { return stub_; }
    /// @brief Saves the flash and the eFuses to their files.
    void save();

  private:
    SimOptions options_;  // first: the ROM and the stub keep a reference to it
    SimFlash flash_;
    SimEfuses efuses_;
    SimulatedRom rom_;
    std::unique_ptr<SimulatedStub> stub_;
};

/// @brief The eFuse block 0 of a new chip with the options' MAC; throws for a malformed MAC.
std::array<std::uint32_t, 7> freshEfuses(const SimOptions& options);

/// @brief The MAC after this one: the lower three bytes (the device part) counted on by one.
std::string nextMac(const std::string& mac);

}  // namespace vexlo::sim
