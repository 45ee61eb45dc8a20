#include "serial/serial_link_frame.h"

#include "app/output_sink.h"
#include "app/translate.h"
#include "serial/choice_press.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_access.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"

namespace vexlo::serial {

namespace {

wxString portAccessMessage(const std::string& device) {
#ifdef __WXMSW__
    return wxString::Format(_("Port %s cannot be opened: another program (a serial terminal, "
                              "another flashing tool) holds it, or this user may not open it. "
                              "Close that program and try again."),
                            app::utf8(device));
#else
    return wxString::Format(_("Port %s cannot be opened: this user may not open serial ports.\n\n"
                              "Add the user to the dialout group:\n"
                              "sudo usermod -aG dialout $USER\n"
                              "then log out and in again."),
                            app::utf8(device));
#endif
}

}  // namespace

SerialLinkFrame::SerialLinkFrame(const app::FrameLook& look) : app::ToolFrame(look) {}

SerialLinkFrame::~SerialLinkFrame() {
    try {
        com.close();
    } catch (const SerialError&) {
    }
}

std::vector<std::string> SerialLinkFrame::_get_serial_ports() {
    return serialPortList();
}

void SerialLinkFrame::createPortChoice(wxWindow* parent, const wxPoint& position,
                                       const wxSize& size) {
    choice_Com1 = new wxChoice(parent, wxID_ANY, parent->FromDIP(position), parent->FromDIP(size),
                               0, nullptr, 0, wxDefaultValidator, "choice_ComPort");
    fillPortChoice(choice_Com1);
    portWatch_.watch(choice_Com1);
    choice_Com1->Bind(wxEVT_CHOICE, &SerialLinkFrame::OnChoice_ComPortChoice, this);
    choice_Com1->Bind(wxEVT_LEFT_DOWN, &SerialLinkFrame::refresh_serial_ports, this);
    forwardChoicePress(choice_Com1);
}

void SerialLinkFrame::createConnectButtons(wxWindow* parent, const wxPoint& position,
                                           const wxSize& size) {
    button_status1 = new wxButton(parent, wxID_ANY, _("连接"), parent->FromDIP(position),
                                  parent->FromDIP(size), wxBORDER_NONE);
    button_status1->SetBackgroundColour(wxColour("#1fbfc0"));
    button_status1->SetForegroundColour(wxColour("#ffffff"));
    button_stop = new wxButton(parent, wxID_ANY, _("断开"), parent->FromDIP(position),
                               parent->FromDIP(size), wxBORDER_NONE);
    button_stop->SetBackgroundColour(wxColour("#ff0000"));
    button_stop->SetForegroundColour(wxColour("#ffffff"));
    button_stop->Hide();
    button_status1->Bind(wxEVT_BUTTON, &SerialLinkFrame::OnConnectButton, this);
    button_stop->Bind(wxEVT_BUTTON, &SerialLinkFrame::OnConnectButton, this);
}

void SerialLinkFrame::refresh_serial_ports(wxMouseEvent& event) {
    fillPortChoice(choice_Com1);
    event.Skip();
}

void SerialLinkFrame::OnChoice_ComPortChoice(wxCommandEvent& event) {
    event.Skip();
}

void SerialLinkFrame::OnConnectButton(wxCommandEvent& /*event*/) {
    if (com.isOpen()) {
        disconnect();
    } else {
        connect();
    }
    updateUI();
}

void SerialLinkFrame::connect() {
    const std::string device = choice_Com1 == nullptr ? std::string() : selectedPort(choice_Com1);
    if (device.empty() && serialPortList().empty()) {
        showMessage(noPortHintText());
        return;
    }
    try {
        com.open(device, SerialLink::kBaud);
        showConnected(true);
        openingSteps();

        // The reader only posts; the token is taken here, on the GUI thread.
        std::weak_ptr<void> token = lifeToken();
        com.setCallbacks(
            {[this, token](std::string piece) {
                 app::postToGui(token, [this, piece = std::move(piece)] { receivedText(piece); });
             },
             [this, token](unsigned session, const SerialError& error) {
                 app::postToGui(token, [this, session, message = std::string(error.what())] {
                     onReadFailed(session, message);
                 });
             }});
        com.startReader();
    } catch (const SerialError& error) {
        closeLink();
        // A refusal for lack of rights the user can mend; the window tells how.
        if (isAccessDenied(error.errorNumber()))
            showMessage(portAccessMessage(device));
        else
            connectFailed(device, error);
        return;
    }
    sendData(openingText());
}

wxString SerialLinkFrame::connectFailureText(const std::string& device, const SerialError& error) {
    if (device.empty())
        return _("没有选择端口。请插上板子，再点开端口列表选择它的端口。");
    if (isPortGone(error.errorNumber())) {
        return wxString::Format(
            _("端口 %s 已不存在（板子被拔掉了？）。请插上板子，再点开端口列表重新选择。"),
            app::utf8(device));
    }
    return wxString::Format(_("无法打开端口 %s：%s\n它可能正被其他程序占用。"), app::utf8(device),
                            app::utf8(error.errorText()));
}

void SerialLinkFrame::connectFailed(const std::string& device, const SerialError& error) {
    showMessage(connectFailureText(device, error));
}

void SerialLinkFrame::disconnect() {
    try {
        com.close();
    } catch (const SerialError& error) {
        app::printLine(error.what());
        showConnected(false);
        return;
    }
    showConnected(false);
    closingSteps();
}

void SerialLinkFrame::closeLink() {
    try {
        com.close();
    } catch (const SerialError&) {
    }
    showConnected(false);
}

void SerialLinkFrame::onReadFailed(unsigned session, const std::string& message) {
    // A failure of an earlier connection (the user reconnected meanwhile) is stale.
    if (session != com.session() || !com.isOpen())
        return;
    app::printLine("Serial port failed, disconnected: " + message);
    closeLink();
    portLost(message);
    closingSteps();
    updateUI();
}

void SerialLinkFrame::sendData(const std::string& text) {
    if (!com.isOpen())
        return;
    try {
        com.send(text);
    } catch (const SerialError& error) {
        app::printLine(error.what());
        failedSend(error);
    }
}

void SerialLinkFrame::showConnected(bool connected) {
    if (button_status1 == nullptr || button_stop == nullptr)
        return;
    button_status1->Show(!connected);
    button_stop->Show(connected);
    if (wxWindow* parent = button_status1->GetParent(); parent->GetSizer() != nullptr) {
        parent->Layout();
    }
}

void SerialLinkFrame::OnCloseWindow(wxCloseEvent& event) {
    closeLink();
    app::ToolFrame::OnCloseWindow(event);
}

}  // namespace vexlo::serial
