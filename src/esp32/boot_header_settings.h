#pragma once

#include <string>
#include <vector>

#include "esp32/image_segment.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief The flash settings write_flash puts into the bootloader's header, as the command
/// line spells them: "keep" leaves a field as it is.
struct BootHeaderSettings {
    std::string mode = "keep";  ///< "qio", "qout", "dio", "dout"
    std::string size = "keep";  ///< "1MB" ... "16MB"
    std::string freq = "keep";  ///< "40m", "26m", "20m", "80m"

    /// @brief Whether any field is to change.
    bool changesAnything() const { return mode != "keep" || size != "keep" || freq != "keep"; }
};

/// @brief Writes the settings into header bytes 2 and 3 of the bootloader image at 0x1000 (in a
/// full image, or written at 0x1000 itself) and recomputes its checksum and appended SHA-256;
/// says so in one line when a byte changed. An image there that is not a sound ESP32
/// bootloader (written with --force) is left alone, with a warning line.
void applyBootHeaderSettings(std::vector<ImageSegment>& segments,
                             const BootHeaderSettings& settings, const ToolOutput& output);
/// @brief applyBootHeaderSettings, keeping the lines it would write for the caller to write
/// (or not) later.
void applyBootHeaderSettings(std::vector<ImageSegment>& segments,
                             const BootHeaderSettings& settings, std::vector<std::string>& lines);

}  // namespace vexlo::flashing
