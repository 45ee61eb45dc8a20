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
        NotChecked,  ///< no byte reaches 0x1000, where the ROM starts the bootloader
        CannotBoot,  ///< refused: the text says why and what to choose instead
    };
    Kind kind = Kind::Sound;
    std::string text;  ///< one line, for NotChecked and CannotBoot
};

/// @brief Reads what the files place at 0x0, 0x1000 (the bootloader), 0x8000 (the partition
/// table) and the applications the table lists, and at each file's start, by the ESP image
/// format.
BootImageFinding checkBootImage(const std::vector<PlacedImageFile>& files);

/// @brief The check as write_flash applies it: an image that cannot boot is a FatalError (with
/// `force`, a warning line); one that reaches no bootloader gets a warning line.
void enforceBootImageCheck(const std::vector<PlacedImageFile>& files, bool force,
                           const ToolOutput& output);

}  // namespace vexlo::flashing
