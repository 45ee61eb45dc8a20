#pragma once

#include <string>

namespace vexlo::flashing {

/// @brief How the summary after a single-port job is worded, in English; a window gives it in
/// its own language. `{field}` marks what the summary fills in.
struct SummaryTexts {
    // What was written over what.
    std::string updated = "Updated: {project} {from} → {to}.";
    std::string replacedOther = "Written: {to} in place of {from}.";
    std::string written = "Written: {to}.";
    std::string writtenFile = "Written: {file}.";

    // The board's settings and WiFi.
    std::string settingsKept = "Settings and WiFi kept (read back unchanged after the write).";
    std::string settingsUntouched = "Settings and WiFi kept (the file does not reach them).";
    std::string settingsReplaced = "Settings and WiFi replaced by the file's.";
    std::string settingsNotFound =
        "No settings and WiFi were found to keep: the whole file was written.";

    std::string backup = "Backup: {file}.";

    // What the board does now.
    std::string restarted = "The board is starting its new firmware.";
    std::string notRestarted =
        "To start the new firmware, press the board's EN/RST button, or switch the laser off and "
        "on again.";

    std::string erased = "Flash erased: the board starts again once firmware is written to it.";
};

}  // namespace vexlo::flashing
