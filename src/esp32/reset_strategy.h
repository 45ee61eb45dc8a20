#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"

namespace vexlo::flashing {

/// @brief One step of a reset: the modem lines to set (both in one call, or one line alone),
/// then how long to hold them.
///
/// On the usual auto-reset circuit DTR drives IO0 and RTS drives EN, both inverted: EN is low
/// only while RTS is on and DTR off, IO0 only while DTR is on and RTS off.
struct LineStep {
    enum class Lines { Both, DtrOnly, RtsOnly };
    Lines lines = Lines::Both;
    bool dtr = false;
    bool rts = false;
    std::chrono::milliseconds hold{0};
};

/// @brief A way to reset the chip through its modem lines.
struct ResetStrategy {
    std::string_view name;
    std::vector<LineStep> steps;
};

/// @brief The resets into the loader, one per connect attempt in turn: the lines set together
/// in one call, then one by one (the classic sequence), holding IO0 low after EN is released
/// for 50 ms or 550 ms (a board whose EN capacitor charges slowly needs the long hold). The holds
/// alternate, and any two attempts in a row use both holds and both sequences.
const std::vector<ResetStrategy>& bootloaderResets();

/// @brief The reset into the firmware: EN low for 100 ms with IO0 high, then released.
const ResetStrategy& hardResetStrategy();

/// @brief Waits between steps (a real sleep; a model's clock in tests).
using ResetWait = std::function<void(std::chrono::milliseconds)>;

/// @brief Runs the steps on the port; answers false when the port has no modem lines.
bool runReset(vexlo::serial::SerialPort& port, const ResetStrategy& strategy,
              const ResetWait& wait);

}  // namespace vexlo::flashing
