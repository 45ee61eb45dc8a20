#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::flashing {

/// @brief How to reach the bootloader before the command (--before).
enum class BeforeAction { DefaultReset, NoReset, NoResetNoSync };
/// @brief What to do with the chip afterwards (--after).
enum class AfterAction { HardReset, NoReset };
/// @brief Flash voltage choices of set_flash_voltage.
enum class FlashVoltage { V3_3, V1_8, Off };

/// @brief Options both tools take.
struct ConnectionArguments {
    std::string port;
    unsigned baud = 115200;
    BeforeAction before = BeforeAction::DefaultReset;
    AfterAction after = AfterAction::HardReset;
    int connectAttempts = 7;
    bool noStub = false;  ///< --no-stub: talk to the ROM loader, load no flasher stub
};

/// @brief The flashing tool's command line, parsed.
struct FlashToolArguments {
    enum class Command {
        WriteFlash,
        EraseFlash,
        EraseRegion,
        ReadFlash,
        VerifyFlash,
        ChipId,
        ReadMac,
        FlashId
    };
    ConnectionArguments connection;
    Command command = Command::WriteFlash;
    std::string flashSize = "keep";  ///< "keep", "detect" or a size such as "4MB"
    std::string flashMode = "keep";
    std::string flashFreq = "keep";
    bool eraseAll = false;
    bool compress = true;
    bool force = false;    ///< --force: write an image that cannot boot an ESP32 anyway
    bool keepNvs = false;  ///< --keep-nvs: leave the board's settings partition as it is
    /// @brief Writes only the sectors the board does not already hold (--no-diff: write all).
    bool diff = true;
    std::string backupFolder;  ///< --backup-dir: save the whole flash there first (UTF-8)
    std::vector<std::pair<std::uint32_t, std::string>> files;  ///< address, path (UTF-8)
    std::uint32_t address = 0;                                 ///< read_flash, erase_region
    std::uint32_t size = 0;  ///< read_flash, erase_region; 0 for read_flash ALL (whole flash)
    std::string outputFile;  ///< read_flash (UTF-8)
};

/// @brief The eFuse tool's command line, parsed.
struct EfuseToolArguments {
    ConnectionArguments connection;
    FlashVoltage voltage = FlashVoltage::V3_3;
    bool force = false;  ///< --force: burn 3.3 V even where the flash looks like a 1.8 V one
};

/// @brief Parses a flashing-tool vector (write_flash, erase_flash, read_flash, verify_flash,
/// erase_region, chip_id, read_mac, flash_id); throws FatalError.
FlashToolArguments parseFlashToolArguments(const std::vector<std::string>& arguments);
/// @brief Parses an eFuse-tool vector (set_flash_voltage); throws FatalError.
EfuseToolArguments parseEfuseToolArguments(const std::vector<std::string>& arguments);

/// @brief Bytes of a flash size text ("4MB", "512KB"); 0 for "keep"/"detect".
std::uint32_t flashSizeBytes(const std::string& text);
/// @brief Size text of a byte count ("4MB").
std::string flashSizeText(std::uint32_t bytes);
/// @brief The voltage as the command line spells it ("3.3V", "1.8V", "OFF").
std::string flashVoltageText(FlashVoltage voltage);

}  // namespace vexlo::flashing
