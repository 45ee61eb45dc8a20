#pragma once

#include <optional>
#include <string>

#include "esp32/app_description.h"
#include "esp32/settings_keep.h"

namespace vexlo::flashing {

/// @brief What a flash tool run found and did, told to its caller for the summary after the
/// job; filled as the run goes, so a run that failed tells what it got to.
struct WriteFacts {
    bool boardRead = false;                       ///< the board's firmware was looked at
    std::optional<AppDescription> boardFirmware;  ///< what the board started before the write
    std::optional<AppDescription> fileFirmware;   ///< what the written image starts
    bool settingsDecided = false;                 ///< `settings` holds the decision
    SettingsKeepDecision::Outcome settings = SettingsKeepDecision::Outcome::Silent;
    bool keptUnchanged = false;  ///< kept settings read back the same after the write
    std::string backupFile;      ///< the whole-flash backup made before the write (UTF-8)
    bool written = false;        ///< every segment written and its hash verified
    bool erased = false;         ///< the whole flash erased (erase_flash)
    bool restarted = false;      ///< the board was reset into its firmware at the end
};

}  // namespace vexlo::flashing
