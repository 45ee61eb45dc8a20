#include "serial/windows_modem_lines.h"

namespace vexlo::serial {

bool WindowsModemLines::setDtr(bool on) {
    if (!call_(on ? LineCall::SetDtr : LineCall::ClearDtr))
        return false;
    dtr_ = on;
    return true;
}

bool WindowsModemLines::setRts(bool on) {
    if (!call_(on ? LineCall::SetRts : LineCall::ClearRts))
        return false;
    rts_ = on;
    return setDtr(dtr_);  // carries the new RTS through usbser.sys
}

bool WindowsModemLines::setBoth(bool dtr, bool rts) {
    if (!call_(rts ? LineCall::SetRts : LineCall::ClearRts))
        return false;
    rts_ = rts;
    return setDtr(dtr);
}

}  // namespace vexlo::serial
