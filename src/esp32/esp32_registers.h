#pragma once

#include <cstdint>

/// @brief Addresses and values of the ESP32 that the ROM loader's register commands reach.
namespace vexlo::flashing::esp32 {

/// @brief Reads 0x00F01D83 on an ESP32 (the chip-detect word of the ROM).
inline constexpr std::uint32_t kChipDetectRegister = 0x40001000;
inline constexpr std::uint32_t kChipDetectMagic = 0x00F01D83;

/// @brief UART0 clock divider: integer part in bits 0-19; times the baud rate gives the crystal.
inline constexpr std::uint32_t kUartClockDivider = 0x3FF40014;
inline constexpr std::uint32_t kUartClockDividerMask = 0xFFFFF;

/// @brief RTC calibration result of the ROM's boot-time crystal estimate (against the 8 MHz RC
/// clock): the count sits in bits 7-31.
inline constexpr std::uint32_t kRtcCalibration = 0x3FF5F06C;
inline constexpr int kRtcCalibrationShift = 7;
inline constexpr std::uint32_t kRtcCalibrationMask = 0x1FFFFFF;

/// @brief APB_CTL_DATE: bit 31 marks a revision 3 chip.
inline constexpr std::uint32_t kApbCtlDate = 0x3FF6607C;

/// @brief eFuse controller.
inline constexpr std::uint32_t kEfuseBase = 0x3FF5A000;
inline constexpr std::uint32_t kEfuseBlock0Read = kEfuseBase + 0x000;   ///< words 0..6
inline constexpr std::uint32_t kEfuseBlock0Write = kEfuseBase + 0x01C;  ///< words 0..6
inline constexpr int kEfuseBlock0Words = 7;
/// @brief Write registers of blocks 1 to 3 (eight words each); a program command burns these too.
inline constexpr std::uint32_t kEfuseBlocks1To3Write = kEfuseBase + 0x098;
inline constexpr int kEfuseBlocks1To3Words = 24;
inline constexpr std::uint32_t kEfuseClk = kEfuseBase + 0x0F8;
inline constexpr std::uint32_t kEfuseConf = kEfuseBase + 0x0FC;
inline constexpr std::uint32_t kEfuseCmd = kEfuseBase + 0x104;
inline constexpr std::uint32_t kEfuseDacConf = kEfuseBase + 0x118;
inline constexpr std::uint32_t kEfuseConfProgram = 0x5A5A;
inline constexpr std::uint32_t kEfuseConfRead = 0x5AA5;
inline constexpr std::uint32_t kEfuseCmdRead = 1;
inline constexpr std::uint32_t kEfuseCmdProgram = 2;

/// @brief Block 0 word 0: write-disable bits; bit 5 protects the XPD_SDIO fuses.
inline constexpr std::uint32_t kWrDisFlashVoltage = 1u << 5;
/// @brief Block 0 word 4: the 8 MHz RC clock's calibration (bits 0-7), the ADC reference
/// (bits 8-12) and the flash voltage regulator fuses.
inline constexpr int kFlashVoltageWord = 4;
inline constexpr std::uint32_t kCk8mFrequencyMask = 0xFF;
inline constexpr int kAdcVrefShift = 8;
inline constexpr std::uint32_t kAdcVrefMask = 0x1F;
inline constexpr std::uint32_t kXpdSdioReg = 1u << 14;
inline constexpr std::uint32_t kXpdSdioTieh = 1u << 15;
inline constexpr std::uint32_t kXpdSdioForce = 1u << 16;
inline constexpr std::uint32_t kFlashVoltageBits = kXpdSdioReg | kXpdSdioTieh | kXpdSdioForce;

/// @brief Block 0 word 6: ABS_DONE_0 (bit 4) turns secure boot on; ABS_DONE_1 (bit 5) secure
/// boot v2, which only revision 3 chips know.
inline constexpr int kSecureBootWord = 6;
inline constexpr std::uint32_t kAbsDone0 = 1u << 4;
inline constexpr std::uint32_t kAbsDone1 = 1u << 5;

/// @brief The pads of a flash on other pins than the default ones: block 0 word 5 holds CLK, Q,
/// D and CS (5 bits each from bit 0), word 3 holds HD (5 bits from bit 4). All 0: the default
/// SPI pads.
inline constexpr int kSpiPadsWord = 5;
inline constexpr int kSpiPadHdWord = 3;
inline constexpr int kSpiPadHdShift = 4;
inline constexpr std::uint32_t kSpiPadMask = 0x1F;

/// @brief GPIO_STRAP: the strapping pins as they were at reset. Bit 5 is MTDI (GPIO12): high
/// selects 1.8 V for the flash (VDD_SDIO) unless the eFuses decide. Bits 0-4 are the boot mode;
/// 0b010xx is a boot from flash on the HSPI pads.
inline constexpr std::uint32_t kGpioStrap = 0x3FF44038;
inline constexpr std::uint32_t kStrapMtdi = 1u << 5;
inline constexpr std::uint32_t kStrapBootModeMask = 0x1F;
inline constexpr std::uint32_t kStrapHspiMask = 0x1C;
inline constexpr std::uint32_t kStrapHspiBoot = 0x08;

/// @brief SPI_ATTACH's first word: 0 the default SPI pads, 1 the HSPI pads, else the pads packed
/// 6 bits each (CLK from bit 0, Q 6, D 12, CS 18, HD 24).
inline constexpr std::uint32_t kAttachDefaultPads = 0;
inline constexpr std::uint32_t kAttachHspiPads = 1;

/// @brief SPI1, the controller of the attached flash, driven by hand for user commands.
inline constexpr std::uint32_t kSpiBase = 0x3FF42000;
inline constexpr std::uint32_t kSpiCmd = kSpiBase + 0x00;
inline constexpr std::uint32_t kSpiUser = kSpiBase + 0x1C;
inline constexpr std::uint32_t kSpiUser1 = kSpiBase + 0x20;
inline constexpr std::uint32_t kSpiUser2 = kSpiBase + 0x24;
inline constexpr std::uint32_t kSpiMosiDlen = kSpiBase + 0x28;
inline constexpr std::uint32_t kSpiMisoDlen = kSpiBase + 0x2C;
inline constexpr std::uint32_t kSpiW0 = kSpiBase + 0x80;
inline constexpr std::uint32_t kSpiCmdUsr = 1u << 18;      ///< in kSpiCmd: run the user command
inline constexpr std::uint32_t kSpiUsrCommand = 1u << 31;  ///< in kSpiUser: command phase
inline constexpr std::uint32_t kSpiUsrMiso = 1u << 28;     ///< in kSpiUser: read phase
inline constexpr std::uint32_t kSpiUsrMosi = 1u << 27;     ///< in kSpiUser: write phase
inline constexpr int kSpiCommandBitlenShift = 28;          ///< in kSpiUser2, value bits 0-15
inline constexpr std::uint8_t kFlashReadJedecId = 0x9F;

/// @brief Flash geometry the ROM is told about (SPI_SET_PARAMS) and writes in.
inline constexpr std::uint32_t kFlashBlockSize = 64 * 1024;
inline constexpr std::uint32_t kFlashSectorSize = 4096;
inline constexpr std::uint32_t kFlashPageSize = 256;
inline constexpr std::uint32_t kRomWriteBlockSize = 0x400;
/// @brief Data bytes per flash data block the stub takes, and per MEM_DATA block of the ROM.
inline constexpr std::uint32_t kStubWriteBlockSize = 0x4000;
inline constexpr std::uint32_t kRomRamBlockSize = 0x1800;

}  // namespace vexlo::flashing::esp32
