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

/// @brief Sorts the names in device name order, drops duplicates, empty names and "COM1".
std::vector<std::string> orderPortNames(std::vector<std::string> names);

/// @brief The non-empty names of a separated list.
std::vector<std::string> splitPortNames(std::string_view text, char separator);

/// @brief The ports the system knows: the registry's SERIALCOMM list on Windows, tty devices
/// with a real device behind them on Linux, /dev/cu.* on macOS. Unordered.
std::vector<std::string> systemSerialPorts();

/// @brief The serial port list every port choice shows: the system's ports and those named in
/// VEXLO_EXTRA_PORTS, in device name order, without "COM1".
std::vector<std::string> serialPortList();

}  // namespace vexlo::serial
