#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::serial {

/// @brief What the system says about the USB device behind a port (any field may be empty).
struct UsbDeviceFacts {
    std::string vendorId;   ///< four hex digits, e.g. "1a86"
    std::string productId;  ///< four hex digits, e.g. "7523"
    std::string manufacturer;
    std::string product;
};

/// @brief A port of the port list and what the system tells about it.
struct PortDetails {
    std::string device;       ///< what is opened and stored: "COM5", "/dev/ttyUSB0"
    std::string description;  ///< e.g. "CH340 (USB Serial)"; empty when the system has none
    std::string byIdName;     ///< Linux: the name of the device's link in /dev/serial/by-id, if any
};

/// @brief The adapter chip of a well-known USB serial bridge ("CH340", "CP210x", "FT232R"), or
/// empty.
std::string usbSerialChip(std::string_view vendorId, std::string_view productId);

/// @brief The adapter chip a port's description names ("USB-SERIAL CH340" gives "CH340"), or
/// empty.
std::string usbSerialChipNamedIn(std::string_view description);

/// @brief The description of a USB device from its facts (Linux sysfs: idVendor, idProduct,
/// manufacturer, product): the chip's name where known, the manufacturer and product strings,
/// or the USB ids when nothing better is there.
std::string describeUsbDevice(const UsbDeviceFacts& facts);

/// @brief The vendor and product ids of a Windows hardware id ("USB\VID_1A86&PID_7523&REV_0254",
/// "FTDIBUS\VID_0403+PID_6001+A10KXYZA\0000"); empty fields when it has none.
UsbDeviceFacts usbIdsOfHardwareId(std::string_view hardwareId);

/// @brief The description of a Windows port from its SetupAPI friendly name ("USB-SERIAL CH340
/// (COM5)") and hardware id: the name without its "(COMn)" suffix, with the adapter chip added
/// when the name does not tell it ("USB Serial Port (FT232R)").
std::string describeWindowsPort(std::string_view friendlyName, std::string_view hardwareId);

/// @brief One line for people: "COM5 - USB-SERIAL CH340", with the by-id name after a second
/// " - " when there is one; the device alone when nothing is known.
std::string portSummary(const PortDetails& port);

/// @brief A port choice's item: the device without "/dev/" and its description, if any
/// ("COM5 – USB-SERIAL CH340", "ttyUSB0 – CH340", "pts/3 – simulated ESP32").
std::string portItemLabel(const PortDetails& port);

/// @brief The serial port list (see serialPortList()) with each port's description: from sysfs
/// on Linux, SetupAPI on Windows, or what a simulator announced (port_announcement.h).
std::vector<PortDetails> describedPortList();

/// @brief The ports with what the system and the simulators tell about each, in their order.
std::vector<PortDetails> describePorts(std::vector<std::string> devices);

/// @brief Fills in what the system knows of the ports (sysfs, SetupAPI; nothing on macOS).
void addSystemDescriptions(std::vector<PortDetails>& ports);

}  // namespace vexlo::serial
