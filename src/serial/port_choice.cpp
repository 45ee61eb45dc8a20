#include "serial/port_choice.h"

#include <wx/clntdata.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/translate.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_list.h"

#ifdef __WXMSW__
#include <windows.h>
#endif

namespace vexlo::serial {

namespace {

// A list wider than its fixed-width control shows whole items where the toolkit allows it.
// GTK sizes its list to the items by itself.
void widenDropDown([[maybe_unused]] wxChoice* choice) {
#ifdef __WXMSW__
    wxClientDC dc(choice);
    dc.SetFont(choice->GetFont());
    int widest = 0;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        widest = std::max(widest, dc.GetTextExtent(choice->GetString(i)).GetWidth());
    // The metrics of the choice's own display, which may be scaled.
    const int margins = 2 * wxSystemSettings::GetMetric(wxSYS_EDGE_X, choice) +
                        wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, choice) + choice->FromDIP(8);
    const int width = std::max(choice->GetSize().GetWidth(), widest + margins);
    ::SendMessage(static_cast<HWND>(choice->GetHWND()), CB_SETDROPPEDWIDTH, width, 0);
#endif
}

void showSummaries(wxChoice* choice, const std::vector<PortDetails>& ports) {
    // With nothing to choose, the tooltip tells why.
    wxString tooltip = ports.empty() ? noPortHintText() : wxString();
    for (const PortDetails& port : ports) {
        if (!tooltip.empty())
            tooltip += "\n";
        tooltip += app::utf8(portSummary(port));
    }
    if (tooltip.empty())
        choice->UnsetToolTip();
    else
        choice->SetToolTip(tooltip);
}

}  // namespace

void fillPortChoice(wxChoice* choice, const std::vector<PortDetails>& ports, NoPortItem noPort) {
    choice->Clear();
    // A list with no port says so in its one item, which names no device.
    if (noPort == NoPortItem::First || ports.empty()) {
        choice->Append(ports.empty() ? noPortItemLabel() : wxString(),
                       new wxStringClientData(wxEmptyString));
    }
    for (const PortDetails& port : ports) {
        choice->Append(app::utf8(portItemLabel(port)),
                       new wxStringClientData(app::utf8(port.device)));
    }
    if (choice->GetCount() > 0)
        choice->SetSelection(0);
    showSummaries(choice, ports);
    widenDropDown(choice);
}

void fillPortChoice(wxChoice* choice, NoPortItem noPort) {
    fillPortChoice(choice, describedPortList(), noPort);
}

void refillPortChoice(wxChoice* choice, std::vector<PortDetails> ports, NoPortItem noPort) {
    const std::string chosen = selectedPort(choice);
    const bool gone = std::none_of(ports.begin(), ports.end(),
                                   [&](const PortDetails& port) { return port.device == chosen; });
    if (!chosen.empty() && gone) {
        PortDetails away{chosen, _("not connected").utf8_string(), {}};
        auto at = std::find_if(ports.begin(), ports.end(), [&](const PortDetails& port) {
            return portNameLess(chosen, port.device);
        });
        ports.insert(at, std::move(away));
    }
    fillPortChoice(choice, ports, noPort);
    if (!chosen.empty())
        selectPort(choice, chosen);
}

std::string selectedPort(const wxChoice* choice) {
    const int item = choice->GetSelection();
    if (item == wxNOT_FOUND || !choice->HasClientObjectData())
        return {};
    const auto* device = static_cast<const wxStringClientData*>(choice->GetClientObject(item));
    return device == nullptr ? std::string() : device->GetData().utf8_string();
}

int findPort(const wxChoice* choice, const std::string& device) {
    if (device.empty() || !choice->HasClientObjectData())
        return wxNOT_FOUND;
    for (unsigned item = 0; item < choice->GetCount(); ++item) {
        const auto* data = static_cast<const wxStringClientData*>(choice->GetClientObject(item));
        if (data != nullptr && data->GetData().utf8_string() == device)
            return static_cast<int>(item);
    }
    return wxNOT_FOUND;
}

bool selectPort(wxChoice* choice, const std::string& device) {
    const int item = findPort(choice, device);
    if (item == wxNOT_FOUND)
        return false;
    choice->SetSelection(item);
    return true;
}

}  // namespace vexlo::serial
