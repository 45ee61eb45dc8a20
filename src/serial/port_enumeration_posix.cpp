#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/sysfs_serial_ttys.h"

namespace vexlo::serial {

namespace {

[[maybe_unused]] std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool isCharacterDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

bool systemCom1IsUsbAdapter() {
    return false;  // no port of these systems is named COM1
}

std::vector<std::string> systemSerialPorts() {
    std::vector<std::string> ports;
#if defined(__APPLE__)
    for (const std::string& name : entriesOf("/dev")) {
        if (name.rfind("cu.", 0) == 0 && isCharacterDevice("/dev/" + name)) {
            ports.push_back("/dev/" + name);
        }
    }
#else
    for (const std::string& name : serialTtyNames("/sys")) {
        if (isCharacterDevice("/dev/" + name))
            ports.push_back("/dev/" + name);
    }
#endif
    return ports;
}

}  // namespace vexlo::serial
