#pragma once

#include <filesystem>

#include "app/remembered_choices.h"
#include "flashing/flash_config.h"

namespace vexlo::flashing {

/// @brief The flashing window's choices for a firmware update: keep the board's settings and
/// WiFi (checked unless the user unchecked it), back the board up first (unchecked unless the
/// user checked it), restart the board when done (checked unless the user unchecked it);
/// remembered between openings.
struct UpdateChoices {
    bool keepSettings = true;
    bool backupFirst = false;
    bool restartWhenDone = true;

    /// @brief The choices remembered last, or the defaults.
    static UpdateChoices remembered(const app::RememberedChoices& choices);
    /// @brief Stores them for the next opening; false when they could not be stored.
    bool remember(const app::RememberedChoices& choices) const;

    /// @brief Puts them into a flash job: the keep choice, the restart choice, and the folder a
    /// backup goes to (a vexlo-backups folder in `documents`, which the parameter window's backups
    /// share) when one is asked for.
    void applyTo(FlashConfig& config, const std::filesystem::path& documents) const;
};

/// @brief The keys the choices are remembered by.
inline constexpr const char* kKeepSettingsKey = "flash.keepSettings";
inline constexpr const char* kBackupFirstKey = "flash.backupFirst";
inline constexpr const char* kRestartWhenDoneKey = "flash.restartWhenDone";

}  // namespace vexlo::flashing
