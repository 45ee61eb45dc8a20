#pragma once

#include <string>
#include <vector>

#include "esp32/image_segment.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief Whether what is about to be written can start an ESP32.
struct BootImageFinding {
    enum class Kind {
        Sound,       ///< nothing wrong found
        CannotBoot,  ///< refused: the text says why and what to choose instead
    };
    /// @brief Why a file is refused, for a window that words it in its own language.
    enum class Reason {
        None,
        OtherChip,                ///< detail: the chip's name; address: where its image is
        ApplicationAtZero,        ///< an application image alone, written at 0x0
        BootloaderAtZero,         ///< a bootloader image alone, written at 0x0
        ApplicationAtBootloader,  ///< an application image where the bootloader belongs
        DamagedBootloader,        ///< detail: what is wrong with it
        Archive,                  ///< detail: the archive's kind ("ZIP", "gzip", ...)
        Picture,                  ///< detail: the picture's kind ("PNG", "JPEG", ...)
        Text,                     ///< a text file (a G-code job, a readme)
        TooSmall,                 ///< detail: its size in bytes; it ends before the bootloader
        MissingBootloader,        ///< laid out as a full image, with no bootloader at 0x1000
        NoFirmware,               ///< no ESP32 image where the bootloader belongs
        DamagedPartitionTable,
        DamagedApplication,  ///< detail: what is wrong with it; address: where it is
        Empty,               ///< a file of no bytes
        Unreadable,          ///< detail: the reason (missing, a folder, too large, ...)
    };
    Kind kind = Kind::Sound;
    std::string text;  ///< one line, for CannotBoot
    Reason reason = Reason::None;
    std::string file;     ///< the refused file's name
    std::string detail;   ///< see Reason
    std::string address;  ///< see Reason
    /// Sound, and an ESP32 image starts where the ROM looks for the bootloader (0x1000) or where
    /// the application goes (0x10000): the file is firmware, not only parts of the flash.
    bool holdsFirmware = false;
};

/// @brief Reads what the files place at 0x0, 0x1000 (the bootloader), 0x8000 (the partition
/// table) and the applications the table lists, and at each file's start, by the ESP image
/// format.
BootImageFinding checkBootImage(const std::vector<PlacedImageFile>& files);

/// @brief The check as write_flash applies it: an image that cannot boot, a file that places
/// bytes below 0x1000 without reaching the bootloader among them, is a FatalError (with `force`,
/// a warning line).
void enforceBootImageCheck(const std::vector<PlacedImageFile>& files, bool force,
                           const ToolOutput& output);

}  // namespace vexlo::flashing
