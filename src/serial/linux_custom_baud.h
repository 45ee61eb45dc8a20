#pragma once

namespace vexlo::serial {

/// @brief Sets a baud rate that has no B constant (termios2 with BOTHER); false with errno set.
bool setLinuxCustomBaud(int fd, unsigned baud);

}  // namespace vexlo::serial
