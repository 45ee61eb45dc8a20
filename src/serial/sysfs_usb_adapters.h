#pragma once

#include <filesystem>
#include <vector>

#include "serial/no_port_hint.h"

namespace vexlo::serial {

/// @brief The USB serial bridges of a known chip on the USB bus, from sysfs (root normally
/// "/sys"): each device of bus/usb/devices, whether a ttyUSB or ttyACM was made for one of its
/// interfaces, and the driver its interfaces are bound to ("usbfs" where a program claimed one).
/// In the order of their places on the bus.
std::vector<UsbSerialAdapter> usbSerialAdapters(const std::filesystem::path& sysfsRoot);

}  // namespace vexlo::serial
