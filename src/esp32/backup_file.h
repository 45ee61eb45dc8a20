#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace vexlo::flashing {

/// @brief "esp32-240ac4123456-2024-05-01-1430.bin" for the chip's MAC ("24:0a:c4:12:34:56") and
/// the local time; from the second attempt on, "-2", "-3"... before ".bin". The MAC loses its
/// colons, which Windows does not allow in a file name.
std::string backupFileName(const std::string& mac, const std::tm& localTime, int attempt = 1);

/// @brief A backup file's path in the folder that no file has yet, so that a backup never
/// replaces one made in the same minute. Throws FatalError when there is none.
std::filesystem::path freshBackupPath(const std::filesystem::path& folder, const std::string& mac,
                                      const std::tm& localTime);

/// @brief Creates the folder where missing and checks that a file can be written in it; throws
/// FatalError with the reason.
void prepareBackupFolder(const std::filesystem::path& folder);

}  // namespace vexlo::flashing
