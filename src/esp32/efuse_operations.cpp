#include "esp32/efuse_operations.h"

#include <chrono>
#include <string>

#include "esp32/chip_tool.h"
#include "esp32/esp32_registers.h"
#include "esp32/flash_voltage_check.h"

namespace vexlo::flashing {

namespace {

using namespace vexlo::flashing::esp32;

constexpr int kBurnAttempts = 3;
// A program or read command keeps CMD set for a while (milliseconds on silicon, 100 ms on an
// emulated chip); how many polls fit in that depends on the line, so the wait is on the clock.
// Espressif's tool allows a quarter of a second; twice that is still quick to give up.
constexpr std::chrono::milliseconds kControllerTimeout{500};

std::string fuseNames(std::uint32_t bits) {
    std::string names;
    auto add = [&](std::uint32_t bit, const char* name) {
        if (!(bits & bit))
            return;
        if (!names.empty())
            names += ", ";
        names += name;
    };
    add(kXpdSdioForce, "XPD_SDIO_FORCE");
    add(kXpdSdioReg, "XPD_SDIO_REG");
    add(kXpdSdioTieh, "XPD_SDIO_TIEH");
    return names;
}

std::uint32_t requestedBits(FlashVoltage voltage) {
    switch (voltage) {
        case FlashVoltage::V3_3:
            return kXpdSdioForce | kXpdSdioReg | kXpdSdioTieh;
        case FlashVoltage::V1_8:
            return kXpdSdioForce | kXpdSdioReg;
        case FlashVoltage::Off:
            return kXpdSdioForce;
    }
    return 0;
}

void waitForController(Esp32Chip& chip, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kControllerTimeout;
    while (true) {
        // Read before looking at the clock, so a late answer still counts once.
        const bool done = chip.readRegister(kEfuseCmd) == 0;
        if (done)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    throw FatalError(std::string("The eFuse controller did not finish ") + what + " within " +
                     std::to_string(kControllerTimeout.count()) + " ms");
}

/// One program-and-read cycle of the controller for block 0 with only `bits` of word 4 set in
/// the write registers.
void programFlashVoltageBits(Esp32Chip& chip, std::uint32_t bits, int crystalMhz) {
    // The one guard against a wrong burn: never anything but the three regulator fuses.
    if (bits == 0 || (bits & ~kFlashVoltageBits) != 0) {
        throw FatalError("Refusing to burn eFuse bits other than the flash voltage fuses");
    }
    // The program command burns what the write registers of every block hold, and whatever ran
    // before may have left bits there: all of them are cleared but the three.
    for (int word = 0; word < kEfuseBlocks1To3Words; ++word) {
        chip.writeRegister(kEfuseBlocks1To3Write + 4 * word, 0);
    }
    for (int word = 0; word < kEfuseBlock0Words; ++word) {
        chip.writeRegister(kEfuseBlock0Write + 4 * word, word == kFlashVoltageWord ? bits : 0);
    }
    // Programming timing for the crystal the ROM runs from.
    const std::uint32_t sel0 = crystalMhz == 26 ? 250 : 160;
    const std::uint32_t sel1 = 255;
    const std::uint32_t dacDivider = crystalMhz == 26 ? 52 : 80;
    const std::uint32_t clock = chip.readRegister(kEfuseClk);
    chip.writeRegister(kEfuseClk, (clock & ~0xFFFFu) | sel0 | (sel1 << 8));
    const std::uint32_t dac = chip.readRegister(kEfuseDacConf);
    chip.writeRegister(kEfuseDacConf, (dac & ~0xFFu) | dacDivider);

    chip.writeRegister(kEfuseConf, kEfuseConfProgram);
    chip.writeRegister(kEfuseCmd, kEfuseCmdProgram);
    waitForController(chip, "programming");
    chip.writeRegister(kEfuseConf, kEfuseConfRead);
    chip.writeRegister(kEfuseCmd, kEfuseCmdRead);
    waitForController(chip, "reading back");
    chip.writeRegister(kEfuseBlock0Write + 4 * kFlashVoltageWord, 0);
}

/// The strap and the flash ID, read and said in lines the production lanes log
/// ("MTDI strap: high", "Flash ID: c84016").
FlashVoltageFacts readFlashVoltageFacts(Esp32Chip& chip, std::uint32_t word4,
                                        const ToolOutput& output) {
    FlashVoltageFacts facts;
    facts.efuseWord4 = word4;
    facts.mtdiHigh = (chip.readRegister(kGpioStrap) & kStrapMtdi) != 0;
    output.line(facts.mtdiHigh ? "MTDI strap: high (GPIO12 selects 1.8 V unless the eFuses decide)"
                               : "MTDI strap: low (GPIO12 selects 3.3 V unless the eFuses decide)");
    chip.attachFlash();
    facts.flashId = chip.readFlashId();
    if (noFlashAnswered(facts.flashId)) {
        output.line("Flash ID: " + flashIdText(facts.flashId) + " (no flash answered)");
    } else {
        const auto family = lowVoltageFlashFamily(facts.flashId);
        output.line("Flash ID: " + flashIdText(facts.flashId) +
                    (family ? " (" + std::string(*family) + ", a 1.8 V family)" : ""));
    }
    return facts;
}

void refuseOnLowVoltageFlash(const FlashVoltageFacts& facts, bool force, const ReportTexts& texts,
                             const ToolOutput& output) {
    const FlashVoltageVerdict verdict = checkFlashVoltage(FlashVoltage::V3_3, facts);
    if (verdict.refusal == VoltageRefusal::None)
        return;
    const bool fuses = verdict.refusal == VoltageRefusal::FusesFix1V8;
    if (force) {
        output.line(fuses ? "Warning: --force given: burning 3.3 V although the eFuses fix 1.8 V"
                          : "Warning: --force given: burning 3.3 V although the flash (" +
                                verdict.flashFamily + ") is made for 1.8 V");
        return;
    }
    if (!texts.voltageForceHint.empty())
        output.line(texts.voltageForceHint);
    throw FatalError(fuses ? texts.voltageFixedAt1V8
                           : fillIn(texts.voltageFlashIs1V8, {{"id", flashIdText(facts.flashId)},
                                                              {"family", verdict.flashFamily}}));
}

}  // namespace

void setFlashVoltage(Esp32Chip& chip, FlashVoltage voltage, int crystalMhz, bool force,
                     const ReportTexts& texts, const ToolOutput& output) {
    const auto block0 = chip.readEfuseBlock0();
    const std::uint32_t word4 = block0[kFlashVoltageWord];
    auto state = [](std::uint32_t word, std::uint32_t bit) { return (word & bit) ? "1" : "0"; };
    output.line(std::string("Flash voltage eFuses: XPD_SDIO_FORCE=") + state(word4, kXpdSdioForce) +
                " XPD_SDIO_REG=" + state(word4, kXpdSdioReg) +
                " XPD_SDIO_TIEH=" + state(word4, kXpdSdioTieh));

    if (voltage == FlashVoltage::Off && (word4 & kXpdSdioReg)) {
        throw FatalError(
            "Cannot turn the flash voltage regulator OFF: XPD_SDIO_REG is already burned");
    }
    if (voltage == FlashVoltage::V1_8 && (word4 & kXpdSdioTieh)) {
        throw FatalError(
            "Cannot set the flash voltage to 1.8V: XPD_SDIO_TIEH is already burned (3.3V)");
    }
    switch (voltage) {
        case FlashVoltage::V3_3:
            output.line("Set internal flash voltage regulator (VDD_SDIO) to 3.3V.");
            break;
        case FlashVoltage::V1_8:
            output.line("Set internal flash voltage regulator (VDD_SDIO) to 1.8V.");
            break;
        case FlashVoltage::Off:
            output.line(
                "Disable internal flash voltage regulator (VDD_SDIO): the flash needs "
                "power from an external source.");
            break;
    }

    const std::uint32_t requested = requestedBits(voltage);
    std::uint32_t missing = requested & ~word4;
    const FlashVoltageFacts facts = readFlashVoltageFacts(chip, word4, output);
    if (voltage == FlashVoltage::V3_3 && missing != 0)
        refuseOnLowVoltageFlash(facts, force, texts, output);
    if (missing == 0) {
        output.line("The eFuses for " + flashVoltageText(voltage) +
                    " are already burned. Nothing to burn.");
        return;
    }
    if (block0[0] & kWrDisFlashVoltage) {
        throw FatalError("The flash voltage eFuses are write-protected (WR_DIS bit 5 is burned): " +
                         fuseNames(missing) + " cannot be burned; nothing was burned");
    }
    if (requested & word4) {
        output.line("Already burned: " + fuseNames(requested & word4) +
                    "; completing the rest: " + fuseNames(missing));
    } else {
        output.line("Burning eFuses: " + fuseNames(missing));
    }

    for (int attempt = 1; attempt <= kBurnAttempts; ++attempt) {
        programFlashVoltageBits(chip, missing, crystalMhz);
        const std::uint32_t readBack = chip.readRegister(kEfuseBlock0Read + 4 * kFlashVoltageWord);
        missing = requested & ~readBack;
        if (missing == 0) {
            output.line("Checked: " + fuseNames(requested) + " read back as burned.");
            output.line("Burn Successful");
            return;
        }
        if (attempt < kBurnAttempts) {
            output.line("Not set after attempt " + std::to_string(attempt) + ": " +
                        fuseNames(missing) + "; trying again");
        }
    }
    throw FatalError("Burning the flash voltage eFuses failed: " + fuseNames(missing) +
                     " does not read back as burned after " + std::to_string(kBurnAttempts) +
                     " attempts");
}

}  // namespace vexlo::flashing
