#pragma once

namespace vexlo::sim {

/// @brief The baud rate the other side of the pseudo-terminal has set on its end (read
/// through the master), or 0 when it cannot be told.
unsigned peerBaud(int masterFd);

}  // namespace vexlo::sim
