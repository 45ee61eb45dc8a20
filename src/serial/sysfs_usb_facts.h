#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "serial/port_description.h"

namespace vexlo::serial {

/// @brief The first line of a file such as a sysfs attribute, or empty where it cannot be read.
std::string readFirstLine(const std::filesystem::path& file);

/// @brief The facts of the USB device behind a tty, from sysfs (root normally "/sys"): the
/// first folder above class/tty/<ttyName>/device that holds idVendor (the interface's parent
/// for ttyACM, one more up for usb-serial ttyUSB). Nothing when no USB device is behind it.
std::optional<UsbDeviceFacts> usbFactsOfTty(const std::filesystem::path& sysfsRoot,
                                            const std::string& ttyName);

/// @brief The name of the link in the folder (normally /dev/serial/by-id) that leads to the
/// device, or empty.
std::string linkNameTo(const std::filesystem::path& folder, const std::filesystem::path& device);

}  // namespace vexlo::serial
