#include "wifi/wifi_frame.h"

#include <wx/utils.h>

#include "app/output_sink.h"
#include "app/translate.h"
#include "serial/port_choice.h"
#include "wifi/local_wifi.h"
#include "wifi/wifi_checks.h"
#include "wifi/wx_clipboard.h"

namespace vexlo::wifi {

namespace {

using Clock = std::chrono::steady_clock;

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

/// Moves a label so that its text stands level with the middle of its field.
void levelWith(wxStaticText* label, const wxWindow* field) {
    const wxRect box = field->GetRect();
    // As tall as its text: a box of the label's set size would hold the text at its top.
    const int height = label->GetTextExtent(label->GetLabel()).y + label->FromDIP(2);
    label->SetMinSize(wxSize(-1, height));
    const wxRect place = label->GetRect();
    label->SetSize(place.x, box.y + (box.height - height) / 2, place.width, height);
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
      runner_(std::move(runner)),
      timer_(this) {
    wxWindow* parent = canvas();
    createPortChoice(parent, wxPoint(100, 35), wxSize(175, 40));  // "ttyUSB0 – CH340"
    staticText_Com1 = label(parent, _("COM: "), wxPoint(40, 35), wxSize(50, 35));
    staticText_Com1->SetName("staticText_ComPort");
    // Wide enough for "Disconnect" at the window's font.
    createConnectButtons(parent, wxPoint(280, 35), wxSize(120, 30));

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
    levelWith(staticText_Com1, choice_Com1);
    levelWith(staticText_wifiname, staticText_wifiname_ctrl);
    levelWith(staticText_wifipass, staticText_wifipass_ctrl);

    button_5->Bind(wxEVT_BUTTON, &WiFiFrame::OnGetLocalWifiButton, this);
    button_2->Bind(wxEVT_BUTTON, &WiFiFrame::OnwifiButton, this);
    button_3->Bind(wxEVT_BUTTON, &WiFiFrame::OnGetIPButton, this);
    button_4->Bind(wxEVT_BUTTON, &WiFiFrame::OnCopyIPButton, this);
    Bind(wxEVT_TIMER, &WiFiFrame::OnTimer, this, timer_.GetId());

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
    staticText_IP->Clear();  // perhaps another board's
    networkWatch_.reset();
    console_ctrl->Clear();
    device_ = serial::selectedPort(choice_Com1);
    lines_.clear();
    requests_.clear();
    // The opening text is the status query.
    probe_.start(Clock::now());
    updateTimer();
}

void WiFiFrame::closingSteps() {
    isGettingIP = false;
    probe_.stop();
    requests_.clear();
    updateTimer();
}

void WiFiFrame::receivedText(const std::string& piece) {
    networkWatch_.feed(piece);
    std::vector<BoardRequestEnd> ended;
    for (const std::string& line : lines_.feed(piece)) {
        const BoardLineKind kind = classifyBoardLine(line);
        probe_.hear(kind);
        if (std::optional<BoardRequestEnd> end = requests_.hear(kind, line, Clock::now()))
            ended.push_back(*end);
    }
    if (isGettingIP) {
        recvString += piece;
        dealRecvString();
    }
    // A NUL (line noise) would make the native text control drop the whole piece.
    std::string shown = piece;
    std::erase(shown, '\0');
    console_ctrl->AppendText(app::utf8(shown));
    for (const BoardRequestEnd& end : ended)
        requestEnded(end);
    updateTimer();
}

void WiFiFrame::connectFailed(const std::string& device, const serial::SerialError& error) {
    tell(connectFailureText(device, error));
}

void WiFiFrame::OnTimer(wxTimerEvent& /*event*/) {
    if (telling_)
        return;  // a message is open: the next tick after it
    const Clock::time_point now = Clock::now();
    switch (probe_.tick(now)) {
        case BoardProbe::Step::SendQuery:
            sendData("?");
            break;
        case BoardProbe::Step::GiveUp:
            reportNoBoard();
            break;
        case BoardProbe::Step::None:
            break;
    }
    const std::vector<BoardRequestEnd> ended = requests_.tick(now);
    // Later requests end with the first: one message says it.
    if (!ended.empty()) {
        for (const BoardRequestEnd& end : ended) {
            if (end.action == BoardAction::Address)
                isGettingIP = false;
        }
        requestEnded(ended.front());
    }
    updateTimer();
}

void WiFiFrame::updateTimer() {
    const bool busy = isLinkOpen() && (probe_.listening() || requests_.waiting());
    if (busy && !timer_.IsRunning()) {
        timer_.Start(100);
    } else if (!busy && timer_.IsRunning()) {
        timer_.Stop();
    }
}

void WiFiFrame::tell(const wxString& text) {
    // One message at a time: what comes while one is open follows it.
    toTell_.push_back(text);
    if (telling_)
        return;
    telling_ = true;
    while (!toTell_.empty()) {
        const wxString next = toTell_.front();
        toTell_.pop_front();
        showMessage(next);
    }
    telling_ = false;
}

void WiFiFrame::reportNoBoard() {
    activateCatalog();
    const wxString port = app::utf8(device_);
    // Nothing answers: the window is not connected to a board, and shows nothing of one. The
    // probe keeps its verdict.
    closeLink();
    isGettingIP = false;
    requests_.clear();
    updateTimer();
    staticText_IP->Clear();
    updateUI();
    canvas()->Refresh();  // the hidden Disconnect button's place too
    app::printLine(wxString::Format(_("%s 上没有板子的应答。"), port).utf8_string());
    switch (probe_.silence()) {
        case BoardProbe::Silence::Nothing:
            tell(wxString::Format(
                _("%s 上没有任何应答。\n\n"
                  "这是板子的端口吗？拔下板子，看哪个端口消失了。\n"
                  "刷完固件后停在下载模式的板子要复位后才会应答：按一下板子上的 EN（复位）键，"
                  "或拔下再插上。\n"
                  "有些 USB 线只能充电，换一根试试。\n"
                  "请确认已安装板子 USB 串口芯片（CH340 或 CP210x）的驱动。"),
                port));
            break;
        case BoardProbe::Silence::ForeignText:
            tell(wxString::Format(
                _("%s 上有数据，但不是板子固件的应答。\n\n"
                  "这是板子的端口吗？拔下板子，看哪个端口消失了。\n"
                  "如果是，板子可能没有在运行固件：按一下板子上的 EN（复位）键，或重新刷写固件。"),
                port));
            break;
        case BoardProbe::Silence::DownloadMode:
            tell(wxString::Format(_("%s 上的板子处于下载模式：它在等待刷写，没有运行固件。\n\n"
                                    "请按一下板子上的 EN（复位）键，或拔下再插上（不要按住 BOOT "
                                    "键），然后重新连接。"),
                                  port));
            break;
    }
}

void WiFiFrame::requestEnded(const BoardRequestEnd& end) {
    activateCatalog();
    const wxString command = app::utf8(end.command);
    switch (end.outcome) {
        case BoardRequestEnd::Outcome::Answered:
            if (end.action == BoardAction::Address && isGettingIP) {
                isGettingIP = false;
                tell(_("板子回答了获取IP的请求，但没有给出地址，详见下方的输出。"));
            }
            return;
        case BoardRequestEnd::Outcome::Refused:
            if (end.action == BoardAction::Address)
                isGettingIP = false;
            tell(wxString::Format(_("板子拒绝了 %s（回答是 %s），详见下方的输出。"), command,
                                  app::utf8(end.reply)));
            return;
        case BoardRequestEnd::Outcome::Unanswered: {
            if (end.action == BoardAction::Address)
                isGettingIP = false;
            const int seconds = static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(end.waited).count());
            app::printLine(wxString::Format(_("%s 没有应答。"), command).utf8_string());
            tell(wxString::Format(
                _("%s 在 %d 秒内没有得到板子的应答。\n\n"
                  "请检查连接，并确认板子在正常运行（没有停在下载模式：按一下板子上的 EN（复位）"
                  "键），然后重试。"),
                command, seconds));
            return;
        }
    }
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
    requests_.sent(BoardAction::Credentials,
                   {"[ESP100]", "[ESP101]", "[ESP110]", "[ESP131]", "[ESP115]"}, Clock::now());
    sendData("[ESP100]" + name.utf8_string() + "\n");
    sendData("[ESP101]" + password.utf8_string() + "\n");
    sendData("[ESP110]STA\n");
    sendData("[ESP131]8080\n");
    sendData("[ESP115]ON\n");
    updateTimer();
}

void WiFiFrame::OnGetIPButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    isGettingIP = true;
    recvString.clear();
    requests_.sent(BoardAction::Address, {"[ESP111]"}, Clock::now());
    sendData("[ESP111]\n");
    updateTimer();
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
    // A character the board cannot keep is mended where the name or password is set: the router.
    const wxString mend = name ? _("请在路由器的设置里给网络改一个名称，或换一个网络。")
                               : _("请在路由器的设置里改掉这个密码，再在这里输入新密码。");
    switch (check.problem) {
        case WifiTextProblem::None:
            return true;
        case WifiTextProblem::BadLength:
            showMessage(name ? _("WiFi名称不能超过32个字符")
                             : _("WiFi密码须为8到63个字符，开放网络请留空"));
            return false;
        default:
            break;
    }
    // Every character the board cannot store at once, grouped by why.
    wxString realTime, notAscii;
    bool space = false;
    for (const RefusedCharacter& refused : check.refused) {
        const wxString shown = wxString::Format(_("“%s”"), app::utf8(refused.character));
        switch (refused.problem) {
            case WifiTextProblem::Space:
                space = true;
                break;
            case WifiTextProblem::RealTimeCommand:
                realTime += (realTime.empty() ? "" : " ") + shown;
                break;
            default:
                notAscii += (notAscii.empty() ? "" : " ") + shown;
                break;
        }
    }
    wxString message =
        name ? _("WiFi名称中有板子无法保存的字符：") : _("WiFi密码中有板子无法保存的字符：");
    if (space)
        message << "\n" << _("空格：板子的命令以空格分隔");
    if (!realTime.empty())
        message << "\n" << wxString::Format(_("%s：板子把它们当作实时命令，立即执行"), realTime);
    if (!notAscii.empty())
        message << "\n"
                << wxString::Format(_("%s：板子只能保存可打印的英文（ASCII）字符"), notAscii);
    showMessage(message + "\n" + mend);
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
