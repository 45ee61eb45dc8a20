#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flashing/loader_link.h"
#include "flashing/tool_arguments.h"
#include "flashing/tool_output.h"

namespace vexlo::flashing {

/// @brief What the chip says about itself.
struct ChipDescription {
    std::string name;      ///< "ESP32-D0WD-V3 (revision v3.0)"
    std::string features;  ///< "WiFi, BT, Dual Core, 240MHz, Coding Scheme None"
    int crystalMhz = 40;
};

/// @brief An ESP32 in its ROM serial bootloader: connecting, registers, MAC, flash and eFuse
/// access, built on the LoaderLink commands.
class Esp32Chip {
  public:
    Esp32Chip(LoaderLink& link, const ToolOutput& output);

    /// @brief Resets into the bootloader (when the port has modem lines) and syncs; then checks
    /// that the chip is an ESP32. Throws FatalError when it cannot.
    void connect(BeforeAction before, int attempts);

    std::uint32_t readRegister(std::uint32_t address);
    void writeRegister(std::uint32_t address, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF,
                       std::uint32_t delayMicroseconds = 0);

    /// @brief Chip model, features and crystal (reads eFuses and the UART divider).
    ChipDescription describe();
    /// @brief The factory MAC address from the eFuses, as "24:0a:c4:12:34:56".
    std::string macAddress();
    /// @brief Block 0 of the eFuses, words 0..6.
    std::array<std::uint32_t, 7> readEfuseBlock0();

    /// @brief Asks the ROM to switch baud, then follows on this side.
    void changeBaud(unsigned baud);
    /// @brief The crystal frequency the ROM estimated at boot (RTC calibration and the eFuse
    /// CK8M field), in Hz; 0 when the chip holds no calibration.
    std::uint32_t romCrystalEstimateHz();
    /// @brief SPI_ATTACH: connects the ROM to the flash on the default pins.
    void attachFlash();
    /// @brief The flash's JEDEC ID (manufacturer, type, capacity in bits 0-23).
    std::uint32_t readFlashId();
    /// @brief SPI_SET_PARAMS with the total size and the usual geometry.
    void setFlashParameters(std::uint32_t totalSize);

    /// @brief FLASH_BEGIN: erases `eraseSize` bytes at `offset` (whole sectors) before answering.
    void flashBegin(std::uint32_t eraseSize, std::uint32_t blocks, std::uint32_t offset);
    /// @brief FLASH_DATA: one block, padded with 0xFF to the ROM's block size.
    void flashData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence);
    /// @brief FLASH_DEFL_BEGIN: uncompressed size rounded up to blocks, compressed block count.
    void flashDeflBegin(std::uint32_t writeSize, std::uint32_t blocks, std::uint32_t offset);
    /// @brief FLASH_DEFL_DATA: one block of the compressed stream.
    void flashDeflData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence,
                       std::chrono::milliseconds timeout);
    /// @brief SPI_FLASH_MD5 of a flash region, 32 lower-case hex digits.
    std::string flashMd5(std::uint32_t address, std::uint32_t size);

    /// @brief Pulses EN through RTS so that the chip starts its application; answers false when
    /// the port has no modem lines.
    bool hardReset();

    LoaderLink& link() { return link_; }

  private:
    bool resetIntoBootloader(bool longDelay);
    bool trySync();
    unsigned romBaudRequest(unsigned baud);

    LoaderLink& link_;
    const ToolOutput& output_;
    bool modemLines_ = true;
};

}  // namespace vexlo::flashing
