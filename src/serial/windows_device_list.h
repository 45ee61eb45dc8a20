#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vexlo::serial {

/// @brief A present device of the Windows device list, as SetupAPI tells it.
struct WindowsDevice {
    std::string portName;      ///< "COM5" for a port with its driver; empty otherwise
    std::string friendlyName;  ///< "USB-SERIAL CH340 (COM5)"
    std::string hardwareId;    ///< the first one: "USB\VID_1A86&PID_7523&REV_0254"
};

/// @brief The serial ports class (GUID_DEVCLASS_PORTS).
extern const GUID kPortsClass;

/// @brief The present devices of a setup class (nullptr: every class) found by an enumerator
/// (nullptr: every one, e.g. L"USB").
std::vector<WindowsDevice> presentDevices(const GUID* setupClass, const wchar_t* enumerator);

}  // namespace vexlo::serial
