#include "esp32/backup_file.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/app_paths.h"
#include "esp32/chip_tool.h"

namespace vexlo::flashing {

std::string backupFileName(const std::string& mac, const std::tm& localTime, int attempt) {
    std::string digits;
    for (char c : mac) {
        if (c != ':')
            digits.push_back(c);
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min);
    std::string name = "esp32-" + digits + "-" + stamp;
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return name + ".bin";
}

std::filesystem::path freshBackupPath(const std::filesystem::path& folder, const std::string& mac,
                                      const std::tm& localTime) {
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::filesystem::path path = folder / backupFileName(mac, localTime, attempt);
        std::error_code error;
        if (!std::filesystem::exists(path, error) && !error)
            return path;
    }
    throw FatalError("there are too many backups of this minute in " +
                     vexlo::app::pathToUtf8(folder));
}

void prepareBackupFolder(const std::filesystem::path& folder) {
    const std::string name = vexlo::app::pathToUtf8(folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        throw FatalError("cannot make the folder " + name +
                         (error ? " (" + error.message() + ")" : ""));
    const std::filesystem::path probe = folder / ".vexlo-write-test";
    bool writable = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "x";
        out.close();
        writable = static_cast<bool>(out);
    }
    std::filesystem::remove(probe, error);
    if (!writable)
        throw FatalError("the folder " + name + " is not writable");
}

}  // namespace vexlo::flashing
