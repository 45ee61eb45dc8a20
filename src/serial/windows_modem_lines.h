#pragma once

#include <functional>

namespace vexlo::serial {

/// @brief One call that changes one modem line on Windows (EscapeCommFunction).
enum class LineCall { SetDtr, ClearDtr, SetRts, ClearRts };

/// @brief The order in which the Windows port changes its modem lines, one line per call.
///
/// Windows' own CDC driver (usbser.sys, which many CH9102 and CH343 adapters use) sends the line
/// state to the adapter only when DTR is set, so every RTS change is followed by setting DTR
/// again to its current value. Both lines at once change RTS first and then DTR: through that
/// driver the adapter gets both in one state; through a driver that sends each call the lines
/// change one after the other.
class WindowsModemLines {
  public:
    /// @brief `call` issues one line call and answers false when the device has no modem
    /// lines.
    explicit WindowsModemLines(std::function<bool(LineCall)> call) : call_(std::move(call)) {}

    bool setBoth(bool dtr, bool rts);
    bool setDtr(bool on);
    bool setRts(bool on);
    /// @brief The lines as the port opens them: both asserted.
    void opened() { dtr_ = rts_ = true; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }

  private:
    std::function<bool(LineCall)> call_;
    bool dtr_ = true;
    bool rts_ = true;
};

}  // namespace vexlo::serial
