#include "sim_board.h"

#include <cstdio>
#include <stdexcept>

#include "esp32/esp32_registers.h"
#include "spi_pads.h"

namespace vexlo::sim {

namespace {

std::array<unsigned, 6> macBytes(const std::string& mac) {
    std::array<unsigned, 6> bytes{};
    char rest = 0;
    if (std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &bytes[4], &bytes[5], &rest) != 6) {
        throw std::runtime_error("a MAC is six hex bytes separated by colons: " + mac);
    }
    for (unsigned byte : bytes) {
        if (byte > 0xFF)
            throw std::runtime_error("a MAC is six hex bytes separated by colons: " + mac);
    }
    return bytes;
}

}  // namespace

std::array<std::uint32_t, 7> freshEfuses(const SimOptions& options) {
    const std::array<unsigned, 6> mac = macBytes(options.mac);
    std::array<std::uint32_t, 7> words{};
    words[1] = (mac[2] << 24) | (mac[3] << 16) | (mac[4] << 8) | mac[5];
    words[2] = (mac[0] << 8) | mac[1];
    words[3] = (1u << 9) | (1u << 15);      // package D0WD, revision 1 fuse
    words[4] = SimulatedRom::kTypicalCk8m;  // 8 MHz RC clock calibration
    words[5] = 1u << 20;                    // revision 2 fuse (with APB_CTL_DATE: revision 3)
    if (options.picoD4) {
        // Package PICO-D4 (a revision 1 chip), and the pads of the flash in its package burned
        // at the factory.
        const SpiPads& pads = kPicoD4FlashPads;
        words[3] = (words[3] & ~(7u << 9)) | (5u << 9) | (pads.hd << 4);
        words[5] = pads.clk | (pads.q << 5) | (pads.d << 10) | (pads.cs << 15);
    }
    return words;
}

std::string nextMac(const std::string& mac) {
    const std::array<unsigned, 6> bytes = macBytes(mac);
    const unsigned device = ((bytes[3] << 16) | (bytes[4] << 8) | bytes[5]) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
                  (device >> 16) & 0xFF, (device >> 8) & 0xFF, device & 0xFF);
    return text;
}

SimBoard::SimBoard(const SimOptions& options)
    : options_(options),
      flash_(options_.flashSize, options_.flashFile, options_.forgetfulFlash),
      efuses_(options_.efuseFile, options_.crystalMhz, freshEfuses(options_)),
      rom_(options_, flash_, efuses_) {
    if (options_.fusesBurned)
        efuses_.cells()[4] |= vexlo::flashing::esp32::kFlashVoltageBits;
    if (options_.efuseWriteProtected)
        efuses_.cells()[0] |= vexlo::flashing::esp32::kWrDisFlashVoltage;
    if (options_.fuses1V8) {
        efuses_.cells()[4] |=
            vexlo::flashing::esp32::kXpdSdioForce | vexlo::flashing::esp32::kXpdSdioReg;
    }
    if (options_.fusesBurned || options_.efuseWriteProtected || options_.fuses1V8)
        efuses_.save();
    if (options_.stuckEfuseBit)
        efuses_.setStuckBit(*options_.stuckEfuseBit);
    if (options_.staleEfuseWriteRegisters)
        efuses_.fillWriteRegisters(0xA5A5A5A5);
    efuses_.setCommandTime(std::chrono::milliseconds(options_.efuseBusyMs));
    efuses_.latch();
    rom_.powerFlash();
}

SimBoard::~SimBoard() = default;

void SimBoard::save() {
    flash_.save();
    efuses_.save();
}

}  // namespace vexlo::sim
