#include "wifi/wifi_frame.h"

#include <wx/utils.h>

#include "app/translate.h"
#include "wifi/local_wifi.h"
#include "wifi/wifi_checks.h"
#include "wifi/wx_clipboard.h"

namespace vexlo::wifi {

namespace {

const wxColour kWhite("#ffffff");
const wxColour kFieldBack("#1c1f28");

app::FrameLook wifiLook() {
    app::FrameLook look;
    look.title = "WiFi Configuration Tool";
    look.size = wxSize(450, 600);
    look.sizeIsClientArea = true;  // the bottom line of the background stays in view
    look.panelColour = wxColour("#000000");
    look.fontGrowth = 3;
    look.background = "bg_wifi.bmp";
    return look;
}

// Positions and sizes are logical pixels: each control takes them at the window's scale.
wxStaticText* label(wxWindow* parent, const wxString& text, wxPoint position, wxSize size) {
    auto* control =
        new wxStaticText(parent, wxID_ANY, text, parent->FromDIP(position), parent->FromDIP(size));
    control->SetBackgroundColour(kFieldBack);
    control->SetForegroundColour(kWhite);
    return control;
}

wxTextCtrl* field(wxWindow* parent, wxPoint position, wxSize size, long style,
                  const wxColour& background) {
    auto* control = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, parent->FromDIP(position),
                                   parent->FromDIP(size), style);
    control->SetBackgroundColour(background);
    control->SetForegroundColour(kWhite);
    control->SetDefaultStyle(wxTextAttr(kWhite));
    return control;
}

wxButton* button(wxWindow* parent, const wxString& text, wxPoint position, wxSize size) {
    return new wxButton(parent, wxID_ANY, text, parent->FromDIP(position), parent->FromDIP(size),
                        wxBORDER_NONE);
}

void paint(wxButton* control, const char* background, const char* text) {
    control->SetBackgroundColour(wxColour(background));
    control->SetForegroundColour(wxColour(text));
    control->Refresh();
}

}  // namespace

WiFiFrame::WiFiFrame() : WiFiFrame(std::make_unique<WxClipboard>(), makeProcessRunner()) {}

WiFiFrame::WiFiFrame(std::unique_ptr<Clipboard> clipboard, std::unique_ptr<ProcessRunner> runner)
    : serial::SerialLinkFrame(wifiLook()),
      clipboard_(std::move(clipboard)),
      runner_(std::move(runner)) {
    wxWindow* parent = canvas();
    createPortChoice(parent, wxPoint(100, 35), wxSize(175, 40));  // "ttyUSB0 – CH340"
    staticText_Com1 = label(parent, _("COM: "), wxPoint(40, 35), wxSize(50, 35));
    staticText_Com1->SetName("staticText_ComPort");
    createConnectButtons(parent, wxPoint(280, 35), wxSize(100, 30));

    staticText_wifiname = label(parent, _("WiFi名称 : "), wxPoint(40, 120), wxSize(100, 35));
    staticText_wifiname_ctrl = field(parent, wxPoint(140, 115), wxSize(240, 33), 0, kFieldBack);
    staticText_wifiname_ctrl->SetToolTip(_("1到32个字符，不能有空格和 ? ! ~"));
    staticText_wifipass = label(parent, _("WiFi密码 : "), wxPoint(40, 160), wxSize(100, 35));
    staticText_wifipass_ctrl =
        field(parent, wxPoint(140, 160), wxSize(240, 33), wxTE_PASSWORD, kFieldBack);
    staticText_wifipass_ctrl->SetToolTip(_("8到63个字符，开放网络留空；不能有空格和 ? ! ~"));

    button_5 = button(parent, _("本机WiFi名称/密码"), wxPoint(40, 210), wxSize(170, 30));
    paint(button_5, "#1fbfc0", "#ffffff");
    button_2 = button(parent, _("连接WiFi"), wxPoint(222, 210), wxSize(155, 30));
    button_3 = button(parent, _("获取IP"), wxPoint(40, 260), wxSize(80, 33));
    staticText_IP = field(parent, wxPoint(130, 260), wxSize(170, 33), wxTE_READONLY, kFieldBack);
    button_4 = button(parent, _("复制IP"), wxPoint(300, 260), wxSize(75, 33));
    console_ctrl = field(parent, wxPoint(20, 330), wxSize(380, 200),
                         wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxColour("#000000"));

    button_5->Bind(wxEVT_BUTTON, &WiFiFrame::OnGetLocalWifiButton, this);
    button_2->Bind(wxEVT_BUTTON, &WiFiFrame::OnwifiButton, this);
    button_3->Bind(wxEVT_BUTTON, &WiFiFrame::OnGetIPButton, this);
    button_4->Bind(wxEVT_BUTTON, &WiFiFrame::OnCopyIPButton, this);

    updateUI();
    finishConstruction("WiFiFrame");
}

void WiFiFrame::updateUI() {
    // Never disabled: the buttons only look dimmed while the link is closed.
    bool open = isLinkOpen();
    paint(button_2, open ? "#1fbfc0" : "#1cadae", open ? "#ffffff" : "#d5d4d4");
    paint(button_3, open ? "#39d919" : "#30b515", open ? "#ffffff" : "#d5d4d4");
    paint(button_4, open ? "#1fbfc0" : "#1cadae", open ? "#ffffff" : "#d5d4d4");
}

void WiFiFrame::openingSteps() {
    isGettingIP = false;
    networkWatch_.reset();
    console_ctrl->Clear();
}

void WiFiFrame::closingSteps() {
    isGettingIP = false;
}

void WiFiFrame::receivedText(const std::string& piece) {
    networkWatch_.feed(piece);
    if (isGettingIP) {
        recvString += piece;
        dealRecvString();
    }
    // A NUL (line noise) would make the native text control drop the whole piece.
    std::string shown = piece;
    std::erase(shown, '\0');
    console_ctrl->AppendText(app::utf8(shown));
}

void WiFiFrame::OnwifiButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    const wxString name = staticText_wifiname_ctrl->GetValue();
    const wxString password = staticText_wifipass_ctrl->GetValue();
    if (name.empty()) {
        showMessage(_("请先填写wifi名称"));
        return;
    }
    // An empty password stands for an open network.
    if (!validateWIFI(name, WifiTextKind::Name) ||
        !validateWIFI(password, WifiTextKind::Password)) {
        return;
    }

    staticText_IP->Clear();
    networkWatch_.reset();
    sendData("[ESP100]" + name.utf8_string() + "\n");
    sendData("[ESP101]" + password.utf8_string() + "\n");
    sendData("[ESP110]STA\n");
    sendData("[ESP131]8080\n");
    sendData("[ESP115]ON\n");
}

void WiFiFrame::OnGetIPButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    isGettingIP = true;
    recvString.clear();
    sendData("[ESP111]\n");
}

void WiFiFrame::OnCopyIPButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    const wxString ip = staticText_IP->GetValue();
    if (ip.empty()) {
        showMessage(_("请先获取IP"));
        return;
    }
    if (!validateIP(ip)) {
        showMessage(_("板子没有连上网络，没有可复制的IP"));
        return;
    }
    if (!clipboard_->putText(ip.utf8_string())) {
        showMessage(_("复制IP失败，请手动复制"));
        return;
    }
    showMessage(_("已复制IP到粘贴板"));
}

void WiFiFrame::OnGetLocalWifiButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    std::optional<LocalWifi> wifi;
    {
        wxBusyCursor busy;
        wifi = readLocalWifi(*runner_);
    }
    if (!wifi) {
        showMessage(_("获取失败，请手动输入wifi名称/密码"));
        return;
    }
    staticText_wifiname_ctrl->SetValue(app::utf8(wifi->ssid));
    staticText_wifipass_ctrl->SetValue(app::utf8(wifi->key));
    // Filled in any case, so that the user sees what the board could not take.
    if (validateWIFI(staticText_wifiname_ctrl->GetValue(), WifiTextKind::Name))
        validateWIFI(staticText_wifipass_ctrl->GetValue(), WifiTextKind::Password);
}

bool WiFiFrame::validateWIFI(const wxString& text, WifiTextKind kind) {
    activateCatalog();
    const WifiTextCheck check = checkWifiText(text.utf8_string(), kind);
    const bool name = kind == WifiTextKind::Name;
    const wxString character = app::utf8(check.character);
    switch (check.problem) {
        case WifiTextProblem::None:
            return true;
        case WifiTextProblem::BadLength:
            showMessage(name ? _("WiFi名称不能超过32个字符")
                             : _("WiFi密码须为8到63个字符，开放网络请留空"));
            return false;
        case WifiTextProblem::Space:
            showMessage(name ? _("WiFi名称不能含空格") : _("WiFi密码不能含空格"));
            return false;
        case WifiTextProblem::RealTimeCommand:
            showMessage(wxString::Format(name ? _("WiFi名称不能含“%s”，板子会把它当作实时命令")
                                              : _("WiFi密码不能含“%s”，板子会把它当作实时命令"),
                                         character));
            return false;
        case WifiTextProblem::NotPrintableAscii:
            showMessage(wxString::Format(name ? _("WiFi名称只能含可打印的英文字符，不能含“%s”")
                                              : _("WiFi密码只能含可打印的英文字符，不能含“%s”"),
                                         character));
            return false;
    }
    return false;
}

void WiFiFrame::dealRecvString() {
    std::optional<std::string> ip = findIpAddress(recvString);
    if (!ip)
        return;
    isGettingIP = false;
    const wxString address = app::utf8(*ip);
    switch (classifyBoardAddress(*ip, networkWatch_.state())) {
        case BoardAddressKind::OnNetwork:
            staticText_IP->SetValue(address);
            break;
        case BoardAddressKind::NotConnected:
            staticText_IP->SetValue(_("未连接"));
            break;
        case BoardAddressKind::OwnAccessPoint:
            staticText_IP->SetValue(address);
            activateCatalog();
            showMessage(wxString::Format(_("板子没有连上WiFi网络，正在运行自己的热点，地址是 "
                                           "%s。请检查WiFi名称和密码后再连接。"),
                                         address));
            break;
    }
}

bool WiFiFrame::validateIP(const wxString& text) {
    return vexlo::wifi::validateIP(text.utf8_string());
}

}  // namespace vexlo::wifi
