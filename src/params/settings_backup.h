#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "params/settings_file.h"

namespace vexlo::params {

/// @brief The folder, inside the user's documents folder, that holds the backups.
inline constexpr const char* kBackupFolderName = "vexlo-backups";

/// @brief "vexlo-settings-YYYY-MM-DD-HHMM.txt" for the local time; from the second attempt on,
/// "-2", "-3"... before ".txt", so that a backup never replaces one of the same minute.
std::string backupFileName(const std::tm& localTime, int attempt = 1);

/// @brief Where a backup went, or why it could not be written.
struct BackupResult {
    std::filesystem::path path;  ///< the file written (or the one that failed)
    SettingsFileError error = SettingsFileError::None;
    std::string detail;  ///< the system's reason, where it gave one
};

/// @brief Writes the settings file text as a new backup file in the folder (created when
/// missing), under a name no existing file has.
BackupResult saveSettingsBackup(const std::filesystem::path& folder, std::string_view text,
                                const std::tm& localTime);

}  // namespace vexlo::params

namespace vexlo::params {

/// @brief Where an import dialog opens: in the backups folder when it holds backups and the
/// user's own folder holds no settings file (a name with "nc", as exports have); else nothing
/// (the dialog's own choice).
std::optional<std::filesystem::path> importStartFolder(const std::filesystem::path& ownFolder,
                                                       const std::filesystem::path& backups);

}  // namespace vexlo::params
