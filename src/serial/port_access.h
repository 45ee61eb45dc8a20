#pragma once

#include <string>

namespace vexlo::serial {

/// @brief Whether the system error of a failed open means that this user may not open the
/// port (EACCES or EPERM; ERROR_ACCESS_DENIED on Windows).
bool isAccessDenied(int errorNumber);

/// @brief Whether an open failed because no such device exists (any more): the board unplugged.
bool isPortGone(int errorNumber);

/// @brief How to get the right to open serial ports, for a port that was refused: on Linux the
/// dialout group, on Windows the program that holds the port.
std::string portAccessAdvice();

/// @brief The message of a failed open with the advice after it when access was denied.
std::string withAccessAdvice(const std::string& message, int errorNumber);

}  // namespace vexlo::serial
