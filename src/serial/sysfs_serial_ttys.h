#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::serial {

/// @brief The ttys of sysfs (root normally "/sys") that are serial ports: those with a device
/// behind them (consoles and pseudo-terminals have none), less the UART placeholders that the
/// serial core registers whether or not a UART answers (their "type" reads 0, unknown).
/// Unordered names such as "ttyUSB0".
std::vector<std::string> serialTtyNames(const std::filesystem::path& sysfsRoot);

}  // namespace vexlo::serial
