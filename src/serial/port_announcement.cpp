#include "serial/port_announcement.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vexlo::serial {

namespace {

std::filesystem::path announcementFile(const std::string& device) {
    std::string name = device;
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    return announcementFolder() / name;
}

bool processAlive(long pid) {
#ifdef _WIN32
    return pid > 0;
#else
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

long ownProcessId() {
#ifdef _WIN32
    return 1;
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace

std::filesystem::path announcementFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        return std::filesystem::path(runtime) / "vexlo-ports";
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
#ifdef _WIN32
    return temporary / "vexlo-ports";
#else
    return temporary / ("vexlo-ports-" + std::to_string(getuid()));
#endif
}

PortAnnouncement::PortAnnouncement(const std::string& device, const std::string& description)
    : file_(announcementFile(device)) {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::ofstream(file_, std::ios::trunc) << ownProcessId() << '\n' << description << '\n';
}

PortAnnouncement::~PortAnnouncement() {
    std::error_code error;
    std::filesystem::remove(file_, error);
}

std::string announcedDescription(const std::string& device) {
    std::ifstream in(announcementFile(device));
    long pid = 0;
    std::string description;
    if (!(in >> pid) || !processAlive(pid))
        return {};
    in.ignore(1);
    std::getline(in, description);
    return description;
}

}  // namespace vexlo::serial
