#include "serial/port_list_watch.h"

#include <wx/toplevel.h>

#include <algorithm>

#include "app/message_box.h"
#include "serial/choice_press.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_description.h"
#include "serial/port_list.h"

namespace vexlo::serial {

PortListWatch::PortListWatch(PortNames portNames)
    : portNames_(portNames ? std::move(portNames) : PortNames(serialPortList)),
      timer_(*this),
      known_(portNames_()) {}

PortListWatch::~PortListWatch() {
    timer_.Stop();
}

void PortListWatch::watch(wxChoice* choice, NoPortItem noPort) {
    choices_.push_back({choice, noPort});
    choice->Bind(wxEVT_LEFT_DOWN, &PortListWatch::onPress, this);
    forwardChoicePress(choice);
    if (!timer_.IsRunning())
        timer_.Start(period_);
}

void PortListWatch::setPeriod(int milliseconds) {
    period_ = milliseconds;
    if (timer_.IsRunning())
        timer_.Start(period_);
}

void PortListWatch::checkNow() {
    std::vector<std::string> names = portNames_();
    if (names == known_)
        return;
    known_ = names;
    const std::vector<PortDetails> ports = describePorts(std::move(names));
    for (const Watched& watched : choices_)
        refillPortChoice(watched.choice, ports, watched.noPort);
}

void PortListWatch::onPress(wxMouseEvent& event) {
    checkNow();
    if (!known_.empty()) {
        event.Skip();
        return;
    }
    // Nothing to choose: the list stays closed and the reasons show once the press is over.
    auto* choice = static_cast<wxChoice*>(event.GetEventObject());
    choice->CallAfter([choice] {
        wxWindow* top = wxGetTopLevelParent(choice);
        app::showMessageBox(noPortHintText(), top != nullptr ? top->GetLabel() : wxString(), top);
    });
}

}  // namespace vexlo::serial
