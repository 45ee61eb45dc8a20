#include "serial/no_port_hint_text.h"

#include "app/translate.h"

namespace vexlo::serial {

namespace {

wxString adviceText(NoPortAdvice advice, const wxString& chips) {
    switch (advice) {
        case NoPortAdvice::DataCable:
            return _(
                "Connect the board with a USB data cable: many USB cables only charge and "
                "carry no data. Try another cable or another USB socket, and make sure the "
                "board is powered.");
        case NoPortAdvice::InstallDriver:
            return _(
                "If the board is connected and still no port appears, the driver of its "
                "USB serial chip is missing: install the CH340 driver (from WCH) or the "
                "CP210x driver (from Silicon Labs), then unplug the board and plug it in "
                "again.");
        case NoPortAdvice::DriverMissing:
            return wxString::Format(
                _("Windows sees a USB serial chip (%s) but gives it no COM port: its driver is "
                  "missing. Install the driver for %s (CH340: from WCH; CP210x: from Silicon "
                  "Labs), then unplug the board and plug it in again."),
                chips, chips);
        case NoPortAdvice::RemoveBrltty:
            return wxString::Format(
                _("A USB serial chip (%s) is connected, but no ttyUSB port was made for it: "
                  "brltty, a service for braille displays, takes such chips for itself. If you "
                  "use no braille display, remove it:\nsudo apt remove brltty\nthen unplug the "
                  "board and plug it in again."),
                chips);
        case NoPortAdvice::NoKernelDriver:
            return wxString::Format(
                _("A USB serial chip (%s) is connected, but no driver has made a serial port for "
                  "it. Unplug the board and plug it in again; if no port appears, the system "
                  "lacks the chip's driver (the kernel module ch341 for CH340, cp210x for "
                  "CP210x)."),
                chips);
        case NoPortAdvice::JoinDialout:
            return _(
                "To open a serial port once it appears, this user must be in the dialout "
                "group:\nsudo usermod -aG dialout $USER\nthen log out and in again.");
    }
    return wxString();
}

}  // namespace

wxString noPortHintText(const NoPortHint& hint) {
    const wxString chips = app::utf8(chipList(hint.chips));
    wxString text = _("No serial port was found.");
    for (NoPortAdvice advice : hint.advice)
        text += "\n\n" + adviceText(advice, chips);
    text += "\n\n" + _("The port list refreshes by itself when a port appears.");
    return text;
}

wxString noPortHintText() {
    return noPortHintText(noPortHint(systemNoPortFacts()));
}

wxString noPortItemLabel() {
    return _("No port found");
}

}  // namespace vexlo::serial
