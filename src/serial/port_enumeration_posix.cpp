#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "serial/port_list.h"

namespace vexlo::serial {

namespace {

std::vector<std::string> entriesOf(const std::string& folder) {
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

[[maybe_unused]] std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool isCharacterDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

std::vector<std::string> systemSerialPorts() {
    std::vector<std::string> ports;
#if defined(__APPLE__)
    for (const std::string& name : entriesOf("/dev")) {
        if (name.rfind("cu.", 0) == 0 && isCharacterDevice("/dev/" + name)) {
            ports.push_back("/dev/" + name);
        }
    }
#else
    // A tty with a device behind it is a port; consoles and pseudo-terminals have none. The
    // legacy UART ports ttyS0..ttyS31 exist on every PC whether or not hardware answers; the
    // serial core reports those without hardware as type 0 (unknown).
    const std::string classFolder = "/sys/class/tty/";
    for (const std::string& name : entriesOf(classFolder)) {
        std::string entry = classFolder + name;
        if (access((entry + "/device").c_str(), F_OK) != 0)
            continue;
        if (readFirstLine(entry + "/type") == "0")
            continue;
        if (isCharacterDevice("/dev/" + name))
            ports.push_back("/dev/" + name);
    }
#endif
    return ports;
}

}  // namespace vexlo::serial
