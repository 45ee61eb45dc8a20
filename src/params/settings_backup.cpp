#include "params/settings_backup.h"

#include <cstdio>
#include <system_error>

namespace vexlo::params {

std::string backupFileName(const std::tm& localTime, int attempt) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    std::string name = std::string("vexlo-settings-") + stamp;
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return name + ".txt";
}

BackupResult saveSettingsBackup(const std::filesystem::path& folder, std::string_view text,
                                const std::tm& localTime) {
    BackupResult result;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        result.path = folder;
        result.error = SettingsFileError::CannotOpen;
        result.detail = error ? error.message() : "not a folder";
        return result;
    }
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        result.path = folder / backupFileName(localTime, attempt);
        if (std::filesystem::exists(result.path, error) || error)
            continue;
        SettingsFileResult written = writeSettingsFile(result.path, text);
        result.error = written.error;
        result.detail = written.detail;
        return result;
    }
    result.error = SettingsFileError::CannotOpen;
    result.detail = "too many backups of this minute";
    return result;
}

}  // namespace vexlo::params

namespace vexlo::params {

namespace {

bool holdsFile(const std::filesystem::path& folder, bool (*wanted)(const std::string&)) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return false;
    for (const auto& entry : entries) {
        if (entry.is_regular_file(error) && wanted(entry.path().filename().string()))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> importStartFolder(const std::filesystem::path& ownFolder,
                                                       const std::filesystem::path& backups) {
    const bool ownSettings = holdsFile(
        ownFolder, [](const std::string& name) { return name.find("nc") != std::string::npos; });
    const bool backedUp = holdsFile(
        backups, [](const std::string& name) { return name.size() > 4 && name.ends_with(".txt"); });
    if (ownSettings || !backedUp)
        return std::nullopt;
    return backups;
}

}  // namespace vexlo::params
