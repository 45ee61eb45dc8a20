#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::serial {

/// @brief The environment variable that adds ports to the list (e.g. simulated boards).
inline constexpr const char* kExtraPortsVariable = "VEXLO_EXTRA_PORTS";

/// @brief The separator of the extra port names: the platform's path-list separator.
#ifdef _WIN32
inline constexpr char kPortListSeparator = ';';
#else
inline constexpr char kPortListSeparator = ':';
#endif

/// @brief Device name order: runs of digits compare as numbers ("COM2" before "COM10").
bool portNameLess(std::string_view a, std::string_view b);

/// @brief Sorts the names in device name order, drops duplicates, empty names and "COM1" (the
/// PC's own legacy port) unless keepCom1 (a USB serial adapter that Windows numbered COM1).
std::vector<std::string> orderPortNames(std::vector<std::string> names, bool keepCom1 = false);

/// @brief Whether what Windows tells of a port (its friendly name and first hardware id) names
/// a USB serial adapter: a USB, FTDI bus or USB modem device, or a name that says USB. The PC's
/// own ports (ACPI\PNP0501, "Communications Port") are not.
bool isUsbSerialAdapter(std::string_view friendlyName, std::string_view hardwareId);

/// @brief Whether the system's COM1 is a USB serial adapter (Windows; never elsewhere).
bool systemCom1IsUsbAdapter();

/// @brief The non-empty names of a separated list.
std::vector<std::string> splitPortNames(std::string_view text, char separator);

/// @brief The ports the system knows: the registry's SERIALCOMM list on Windows, tty devices
/// with a real device behind them on Linux, /dev/cu.* on macOS. Unordered.
std::vector<std::string> systemSerialPorts();

/// @brief The serial port list every port choice shows: the system's ports and those named in
/// VEXLO_EXTRA_PORTS, in device name order, without "COM1" unless that is a USB serial adapter.
std::vector<std::string> serialPortList();

}  // namespace vexlo::serial
