#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fault_plan.h"

namespace vexlo::sim {

/// @brief Command line of vexlo-esp32-sim.
struct SimOptions {
    std::uint32_t flashSize = 4u << 20;
    std::string flashFile;  ///< flash image, loaded at start and saved on change and exit
    std::string efuseFile;  ///< eFuse block 0, seven words as hex lines
    std::string statsFile;  ///< counters and modelled times, key=value lines
    std::string mac = "24:0a:c4:12:34:56";
    int crystalMhz = 40;
    /// @brief How far off, in per cent, the ROM's boot-time crystal estimate is (chips drift).
    double crystalErrorPercent = 0.4;
    /// @brief How long each program or read command keeps the eFuse controller's CMD set.
    unsigned efuseBusyMs = 10;
    bool pacing = true;
    std::uint32_t chipId = 0x00F01D83;
    std::uint32_t jedecId = 0;  ///< 0: manufacturer 0xC8, type 0x40, capacity from flashSize
    /// @brief Starts as a chip that an earlier run left in the flasher stub at this rate.
    std::optional<unsigned> stubAtBaud;
    /// @brief The control file through which boards are taken out and put in (swap_control.h).
    std::string controlFile;
    /// @brief Starts with no board in the socket.
    bool empty = false;
    /// @brief How long a board takes to start after power is applied (at start and when put
    /// in); what it is sent meanwhile waits for its loader.
    unsigned bootDelayMs = 0;
    /// @brief The board boots its firmware from flash after every reset (IO0 high), not the
    /// loader.
    bool firmware = false;

    // How the board is built.
    /// @brief XPD_SDIO_FORCE and _REG burned at start: a module fixed at 1.8 V.
    bool fuses1V8 = false;
    /// @brief The board pulls GPIO12 (MTDI) high: 1.8 V by strap.
    bool mtdiHigh = false;
    /// @brief The flash is a 1.8 V part (a Winbond W25Q..FW unless --jedec-id says otherwise):
    /// 3.3 V on it at power-on or a reset destroys it for good.
    bool flash1V8 = false;
    /// @brief An ESP32-PICO-D4: its flash sits in the package on other pads than the default
    /// ones, which its eFuses name (fresh eFuse state only).
    bool picoD4 = false;

    // Faults.
    bool silent = false;                    ///< never answers
    std::optional<unsigned> corruptAfter;   ///< responses after the Nth are corrupted
    std::optional<unsigned> vanishAfter;    ///< gone after N flash data blocks
    bool forgetfulFlash = false;            ///< flash does not keep what is written
    bool eraseOverrun = false;              ///< each write also erases the sector after it
    bool fusesBurned = false;               ///< the three XPD_SDIO fuses burned at start
    std::optional<int> stuckEfuseBit;       ///< a bit of block 0 word 4 that never burns
    bool efuseWriteProtected = false;       ///< WR_DIS bit 5 burned at start
    bool staleEfuseWriteRegisters = false;  ///< every eFuse write register holds bits at start
    bool stubNoGreeting = false;            ///< the flasher stub is accepted but never starts
    FaultRates faults;                      ///< seeded random faults (fault_plan.h)
};

/// @brief Parses the arguments; throws std::runtime_error with a usage hint.
SimOptions parseSimOptions(int argc, char** argv);

/// @brief The usage text.
const char* simUsage();

}  // namespace vexlo::sim
