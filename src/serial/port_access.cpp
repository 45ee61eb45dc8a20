#include "serial/port_access.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace vexlo::serial {

bool isAccessDenied(int errorNumber) {
#ifdef _WIN32
    return errorNumber == ERROR_ACCESS_DENIED;
#else
    return errorNumber == EACCES || errorNumber == EPERM;
#endif
}

bool isPortGone(int errorNumber) {
#ifdef _WIN32
    return errorNumber == ERROR_FILE_NOT_FOUND || errorNumber == ERROR_PATH_NOT_FOUND;
#else
    return errorNumber == ENOENT || errorNumber == ENODEV || errorNumber == ENXIO;
#endif
}

std::string portAccessAdvice() {
#if defined(_WIN32)
    // Windows refuses a COM port that another program holds open with this very error.
    return "The port is in use by another program (a serial terminal, another flashing tool), or "
           "this user may not open it: close that program and try again.";
#elif defined(__APPLE__)
    return "This user may not open the port: ask an administrator for access to serial ports.";
#else
    return "This user may not open serial ports. Add the user to the dialout group "
           "(sudo usermod -aG dialout $USER), then log out and in again.";
#endif
}

std::string withAccessAdvice(const std::string& message, int errorNumber) {
    return isAccessDenied(errorNumber) ? message + ". " + portAccessAdvice() : message;
}

}  // namespace vexlo::serial
