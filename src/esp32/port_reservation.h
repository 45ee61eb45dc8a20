#pragma once

#include <chrono>
#include <string>

#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief Holds a serial port for one chip tool run, so that two runs in this process never
/// talk to one chip at once: a second run on a busy port waits for it (saying so once) and
/// gives up with a FatalError after `patience`.
class PortReservation {
  public:
    PortReservation(const std::string& device, const ToolOutput& output,
                    std::chrono::milliseconds patience = std::chrono::minutes(5));
    ~PortReservation();
    PortReservation(const PortReservation&) = delete;
    PortReservation& operator=(const PortReservation&) = delete;

  private:
    std::string device_;
};

}  // namespace vexlo::flashing
