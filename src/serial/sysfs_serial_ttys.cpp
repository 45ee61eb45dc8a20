#include "serial/sysfs_serial_ttys.h"

#include <fstream>
#include <system_error>

namespace vexlo::serial {

namespace {

// The serial core's port type; 0 is PORT_UNKNOWN, a port with no UART found behind it.
bool isPlaceholderUart(const std::filesystem::path& ttyFolder) {
    std::ifstream file(ttyFolder / "type");
    std::string type;
    return std::getline(file, type) && type == "0";
}

}  // namespace

std::vector<std::string> serialTtyNames(const std::filesystem::path& sysfsRoot) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(sysfsRoot / "class" / "tty", error)) {
        const std::filesystem::path folder = entry.path();
        if (!std::filesystem::exists(folder / "device", error) || isPlaceholderUart(folder))
            continue;
        names.push_back(folder.filename().string());
    }
    return names;
}

}  // namespace vexlo::serial
