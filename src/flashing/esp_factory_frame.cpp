#include "flashing/esp_factory_frame.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "app/app_paths.h"
#include "app/documents_folder.h"
#include "app/file_dialogs.h"
#include "app/gui_post.h"
#include "app/message_box.h"
#include "app/question_box.h"
#include "app/translate.h"
#include "esp32/image_loading.h"
#include "flashing/busy_port_registry.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_thread.h"
#include "flashing/lane_display.h"
#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/window_controls.h"
#include "serial/choice_press.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_choice.h"
#include "serial/port_description.h"
#include "serial/port_list.h"

namespace vexlo::flashing {

namespace {

const wxColour kWhite("#ffffff");
const wxColour kBlack("#000000");
const wxColour kGreen("#39d919");
const wxColour kLabelBackground("#1c1f28");

/// Seconds from a lane's burn text to its flash job: lane n waits n + 2 s.
int writeDelayMs(int lane) {
    return (lane + 2) * 1000;
}

app::FrameLook factoryLook() {
    app::FrameLook look;
    look.title = "Vexlo ZR ESP32 Download V2.0.4";
    look.icon = "vexlotool_f.ico";
    look.size = wxSize(900, 850);
    look.panelColour = kBlack;
    look.fontGrowth = 3;
    look.background = "bg_f.bmp";
    look.languageRule = app::LanguageRule::Production;
    look.close = app::FrameLook::Close::DestroyOnly;
    return look;
}

void setPorts(wxChoice* choice, const std::vector<serial::PortDetails>& ports) {
    serial::fillPortChoice(choice, ports,
                           serial::NoPortItem::First);  // first: leave the lane empty
}

}  // namespace

/// A one-shot delayed write of one lane, belonging to the eFuse job whose burn text armed it.
class ESPFactoryFrame::DelayedWrite : public wxTimer {
  public:
    DelayedWrite(ESPFactoryFrame& frame, int lane, int efuseJob)
        : frame_(frame), lane_(lane), efuseJob_(efuseJob) {}
    void Notify() override { frame_.delayedWriteRanOut(this); }
    int lane() const { return lane_; }
    int efuseJob() const { return efuseJob_; }

  private:
    ESPFactoryFrame& frame_;
    int lane_;
    int efuseJob_;
};

std::filesystem::path ESPFactoryFrame::defaultLogFile() {
    return productionLogPath(app::documentsFolder());
}

ESPFactoryFrame::ESPFactoryFrame(std::filesystem::path logPath)
    : ToolFrame(factoryLook()), log_(std::move(logPath)) {
    wxWindow* background = canvas();

    prjPath = new wxTextCtrl(background, wxID_ANY, _("选择文件"), FromDIP(wxPoint(40, 42)),
                             FromDIP(wxSize(450, 40)), wxTE_READONLY);
    prjPath->SetBackgroundColour(kLabelBackground);
    prjPath->SetForegroundColour(kWhite);
    button_selfile = makeButton(background, "...", wxPoint(500, 42), wxSize(60, 39),
                                wxColour("#797979"), nullptr);
    button_refreshPort = makeButton(background, _("刷新COM"), wxPoint(40, 100), wxSize(150, 70),
                                    wxColour("#f59a23"), &kWhite);
    button_start = makeButton(background, _("开始"), wxPoint(225, 100), wxSize(150, 70),
                              wxColour("#1fbfc0"), &kWhite);
    button_eraser = makeButton(background, _("擦除"), wxPoint(175, 100), wxSize(100, 70),
                               wxColour("#d9031b"), &kWhite);
    button_eraser->Hide();  // this window offers no erase
    button_burn = makeButton(background, _("检测熔丝"), wxPoint(410, 100), wxSize(150, 70),
                             wxColour("#d9031b"), &kWhite);
    choice_SPI = makeChoice(background, wxPoint(720, 42),
                            strings({"40MHz", "26.7MHz", "20MHz", "80MHz"}), 3);
    staticText_SPI = makeLabel(background, _("SPI SPEED: "), wxPoint(600, 42), wxSize(120, 40),
                               kLabelBackground);
    choice_FLASH = makeChoice(background, wxPoint(720, 90), strings({"4MB", "8MB", "16MB"}), 0);
    staticText_FLASH = makeLabel(background, _("FLASH SIZE: "), wxPoint(600, 90), wxSize(120, 40),
                                 kLabelBackground);
    choice_BAUD =
        makeChoice(background, wxPoint(720, 138), strings({"9600", "115200", "921600"}), 2);
    staticText_BAUD =
        makeLabel(background, _("BAUD: "), wxPoint(600, 138), wxSize(120, 40), kLabelBackground);

    createLane(1, {100, 230}, {40, 233}, {280, 228}, {40, 270}, {40, 295});
    createLane(2, {510, 230}, {450, 233}, {690, 228}, {450, 270}, {450, 295});
    createLane(3, {100, 520}, {40, 523}, {280, 518}, {40, 560}, {40, 585});
    createLane(4, {510, 520}, {450, 523}, {690, 518}, {450, 560}, {450, 585});
    // All four lanes offer the port list taken once; none has a port yet.
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        setPorts(laneControls(lane).choice, ports);
        portWatch_.watch(laneControls(lane).choice, serial::NoPortItem::First);
    }

    // In the free band between the buttons and the lanes: the counts and the log's place.
    staticText_counts =
        makeLabel(background, wxEmptyString, wxPoint(40, 188), wxSize(260, 30), kBlack);
    staticText_log = new wxStaticText(
        background, wxID_ANY, wxString::Format(_("Log: %s"), app::utf8(app::pathToUtf8(logFile()))),
        FromDIP(wxPoint(310, 188)), FromDIP(wxSize(550, 30)),
        wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    staticText_log->SetBackgroundColour(kBlack);
    staticText_log->SetForegroundColour(wxColour("#c0c0c0"));
    staticText_log->SetToolTip(app::utf8(app::pathToUtf8(logFile())));
    showCounts();

    button_selfile->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnSelFile, this);
    button_refreshPort->Bind(wxEVT_BUTTON, &ESPFactoryFrame::On_button_refreshPort, this);
    button_start->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnStartButton_BW, this);
    button_burn->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnBurnButton, this);
    choice_Com1->Bind(wxEVT_LEFT_DOWN, &ESPFactoryFrame::refresh_serial_ports, this);
    serial::forwardChoicePress(choice_Com1);

    finishConstruction("ESPFactoryFrame");
}

void ESPFactoryFrame::createLane(int lane, wxPoint choiceAt, wxPoint labelAt, wxPoint statusAt,
                                 wxPoint gaugeAt, wxPoint consoleAt) {
    wxWindow* background = canvas();
    // Wide enough for "ttyUSB0 – CH340"; the status button gives up the room.
    auto* choice = new wxChoice(background, wxID_ANY, FromDIP(choiceAt), FromDIP(wxSize(200, 40)));
    auto* label = makeLabel(background, _("COM: "), labelAt, wxSize(50, 35), kBlack);
    auto* status = makeButton(background, _("空闲中"), statusAt + wxPoint(25, 0), wxSize(125, 33),
                              kGreen, &kWhite);
    auto* gauge = new wxGauge(background, wxID_ANY, 100, FromDIP(gaugeAt), FromDIP(wxSize(390, 25)),
                              wxGA_HORIZONTAL);
    auto* console =
        new wxTextCtrl(background, wxID_ANY, wxEmptyString, FromDIP(consoleAt),
                       FromDIP(wxSize(390, 200)), wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    console->SetBackgroundColour(kBlack);
    console->SetForegroundColour(kWhite);
    console->SetDefaultStyle(wxTextAttr(kWhite));
    switch (lane) {
        case 1:
            std::tie(choice_Com1, staticText_Com1, button_status1, gauge1, console_ctrl1) =
                std::tie(choice, label, status, gauge, console);
            break;
        case 2:
            std::tie(choice_Com2, staticText_Com2, button_status2, gauge2, console_ctrl2) =
                std::tie(choice, label, status, gauge, console);
            break;
        case 3:
            std::tie(choice_Com3, staticText_Com3, button_status3, gauge3, console_ctrl3) =
                std::tie(choice, label, status, gauge, console);
            break;
        default:
            std::tie(choice_Com4, staticText_Com4, button_status4, gauge4, console_ctrl4) =
                std::tie(choice, label, status, gauge, console);
            break;
    }
}

ESPFactoryFrame::LaneControls ESPFactoryFrame::laneControls(int lane) const {
    switch (lane) {
        case 1:
            return {choice_Com1, staticText_Com1, button_status1, gauge1, console_ctrl1};
        case 2:
            return {choice_Com2, staticText_Com2, button_status2, gauge2, console_ctrl2};
        case 3:
            return {choice_Com3, staticText_Com3, button_status3, gauge3, console_ctrl3};
        default:
            return {choice_Com4, staticText_Com4, button_status4, gauge4, console_ctrl4};
    }
}

std::vector<std::string> ESPFactoryFrame::_get_serial_ports() {
    return serial::serialPortList();
}

std::string ESPFactoryFrame::lanePort(int lane) const {
    return serial::selectedPort(laneControls(lane).choice);
}

int ESPFactoryFrame::pendingWrites() const {
    return static_cast<int>(std::count_if(delayedWrites_.begin(), delayedWrites_.end(),
                                          [](const auto& timer) { return timer->IsRunning(); }));
}

std::function<void(const std::string&)> ESPFactoryFrame::laneRouting() {
    // Runs on the writing thread: it finds the lane and posts; it touches nothing else.
    std::weak_ptr<void> token = lifeToken();
    ESPFactoryFrame* frame = this;
    return [token, frame](const std::string& text) {
        const int lane = laneOfText(text);
        if (lane == 0)
            return;
        app::postToGui(token, [frame, lane, text] { frame->onRoutedText(lane, text); });
    };
}

void ESPFactoryFrame::onRoutedText(int lane, const std::string& text) {
    updateBurn(text, lane);
    appendToLane(lane, app::fromBytes(text));
    const LaneText marks = readLaneText(text);
    if (marks.mac)
        updateWrite(lane);
    if (marks.writing) {
        updateWrite(lane);
        if (std::optional<int> percent = progressPercent(text))
            laneControls(lane).gauge->SetValue(*percent);
    }
}

void ESPFactoryFrame::appendToLane(int lane, const wxString& text) {
    // Each text on a line of its own. The insertion point then stands at the start of an empty
    // last line, so the view follows the newest line without scrolling sideways.
    wxTextCtrl* console = laneControls(lane).console;
    console->AppendText(text.EndsWith("\n") ? text : text + "\n");
}

void ESPFactoryFrame::update_pic(int status, int old_status, wxButton* btn) {
    if (status == old_status)
        return;
    if (std::optional<LaneLook> look = laneLook(status)) {
        btn->SetLabel(_(look->label));
        btn->SetBackgroundColour(wxColour(look->background));
    }
    btn->Refresh();
}

void ESPFactoryFrame::update_picNewPort() {
    const ProductionLanes::Refresh refresh = lanes_.refresh();
    for (const ProductionLanes::Repaint& repaint : refresh.repaints)
        update_pic(repaint.code, repaint.old, laneControls(repaint.lane).status);
    if (refresh.enableButtons)
        enableActions(true);
}

void ESPFactoryFrame::enableActions(bool enable) {
    for (wxButton* button : {button_start, button_eraser, button_burn, button_refreshPort})
        button->Enable(enable);
}

void ESPFactoryFrame::On_button_refreshPort(wxCommandEvent&) {
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        lanes_.setState(lane, ESP_DL_IDLE);
    update_picNewPort();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        laneControls(lane).console->Clear();
        laneControls(lane).gauge->SetValue(0);
    }
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        wxChoice* choice = laneControls(lane).choice;
        setPorts(choice, ports);
        if (static_cast<int>(ports.size()) >= lane)
            choice->SetSelection(lane);  // after the empty item
    }
}

void ESPFactoryFrame::refresh_serial_ports(wxMouseEvent& event) {
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    setPorts(choice_Com1, ports);
    if (!ports.empty())
        choice_Com1->SetSelection(1);  // the first port, after the empty item
    event.Skip();
}

void ESPFactoryFrame::OnSelFile(wxCommandEvent&) {
    app::FileDialogRequest request;
    request.message = _("选择文件");
    request.defaultDir = prjPath->GetValue();
    request.wildcard = "bin file (*.bin;*.hex;)|*.bin;*.hex;";
    if (std::optional<wxString> chosen = app::chooseFile(this, request))
        prjPath->SetValue(*chosen);
}

bool ESPFactoryFrame::imageChosen() const {
    const wxString path = prjPath->GetValue();
    return !(path.empty() || path == _("选择文件") || path == _("Plesse choose file"));
}

void ESPFactoryFrame::OnStartButton_BW(wxCommandEvent&) {
    if (!imageChosen()) {
        app::showMessageBox(app::utf8("请先选择固件文件"), wxMessageBoxCaptionStr, this);
        return;
    }
    // An image that cannot start the boards is refused before any eFuse is burned.
    const BootImageFinding finding = checkImageFile(0, prjPath->GetValue().utf8_string());
    if (finding.kind == BootImageFinding::Kind::CannotBoot) {
        const wxString text = app::utf8(finding.text);
        for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
            if (!lanePort(lane).empty())
                appendToLane(lane, text + "\n");
        }
        showMessage(wxString::Format(
            _("The chosen image cannot start an ESP32, so nothing was burned or written:\n%s"),
            text));
        return;
    }
    if (!readyToBurn())
        return;
    lanes_.writeAfterBurn = true;
    OnBurnButton_();
}

void ESPFactoryFrame::OnBurnButton(wxCommandEvent&) {
    if (!readyToBurn())
        return;
    lanes_.writeAfterBurn = false;
    OnBurnButton_();
}

bool ESPFactoryFrame::readyToBurn() {
    bool anyPort = false;
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        anyPort = anyPort || !lanePort(lane).empty();
    if (!anyPort) {
        wxString text =
            _("No lane has a port: nothing was started. Plug in the boards, press "
              "\"Refresh COM\" and choose each board's port in its lane.");
        if (serial::serialPortList().empty())
            text += "\n\n" + serial::noPortHintText();
        showMessage(text);
        return false;
    }
    // Burning is for good: the first burn after the window opens is confirmed once.
    if (!burnConfirmed_) {
        burnConfirmed_ = app::askYesNo(
            _("The flash-voltage eFuses of every connected board will now be burned (the flash "
              "voltage fixed at 3.3 V). A burned eFuse cannot be undone: this is permanent. "
              "Continue?"),
            GetTitle(), this);
    }
    return burnConfirmed_;
}

void ESPFactoryFrame::OnBurnButton_() {
    enableActions(false);
    std::map<std::string, int> portLanes;  // the lanes of this press, by port
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        const std::string port = lanePort(lane);
        if (port.empty()) {
            // Shown idle, so that no earlier run's result stands for this one.
            lanes_.setState(lane, ESP_DL_IDLE);
            laneControls(lane).gauge->SetValue(0);
            continue;
        }
        auto [taken, fresh] = portLanes.emplace(port, lane);
        if (!fresh) {
            lanes_.setState(lane, ESP_DL_IDLE);
            laneControls(lane).gauge->SetValue(0);
            appendToLane(
                lane,
                wxString::Format(_("Port %s is already taken by lane %d: this lane runs nothing."),
                                 app::utf8(port), taken->second) +
                    "\n");
            continue;
        }
        OnBurnButton2(port, lane);
    }
    update_picNewPort();
}

void ESPFactoryFrame::OnBurnButton2(const std::string& port, int num) {
    std::optional<BusyPortRegistry::Claim> claim = BusyPortRegistry::instance().tryClaim(port);
    if (!claim) {
        appendToLane(num, wxString::Format(_("Port %s is still busy with an earlier job. Wait "
                                             "until that job has ended."),
                                           app::utf8(port)) +
                              "\n");
        return;
    }
    // A job of the lane on another port (chosen since) still runs: one job per lane, too.
    if (lanes_.busy(num)) {
        appendToLane(num, _("This lane is still busy with an earlier job.") + "\n");
        return;
    }
    lanes_.efuseJobStarted(num, port);
    laneControls(num).gauge->SetValue(0);  // each run starts at 0
    FlashConfig config = loadConfig();
    config.isUpload = false;
    config.isBurn = true;
    config.port = port;
    config.num = num;
    std::make_shared<FlashingThread>(makeOwner(), std::move(config), std::move(*claim))->start();
}

void ESPFactoryFrame::updateBurn(const std::string& text, int num) {
    lanes_.takeText(num, text);
    update_picNewPort();
    if (std::optional<int> efuseJob = lanes_.armWrite(num))
        armDelayedWrite(num, *efuseJob);
}

void ESPFactoryFrame::updateWrite(int num) {
    lanes_.setState(num, ESP_DL_DOWNLOADING);
    update_picNewPort();
}

void ESPFactoryFrame::armDelayedWrite(int lane, int efuseJob) {
    auto timer = std::make_unique<DelayedWrite>(*this, lane, efuseJob);
    timer->StartOnce(writeDelayMs(lane));
    delayedWrites_.push_back(std::move(timer));
}

void ESPFactoryFrame::delayedWriteRanOut(DelayedWrite* timer) {
    const int lane = timer->lane();
    const int efuseJob = timer->efuseJob();
    // The timer is gone once this call has returned.
    post([this, timer] {
        std::erase_if(delayedWrites_, [timer](const auto& held) { return held.get() == timer; });
    });
    OnWriteAfterBurn(lane, efuseJob);
}

void ESPFactoryFrame::OnWriteAfterBurn(int num, int efuseJob) {
    // A write waits for its lane's eFuse job to return; one whose eFuse job failed is dropped.
    if (lanes_.writeDue(num, efuseJob) != ProductionLanes::WriteStep::Start)
        return;
    startWrite(num);
    update_picNewPort();
}

void ESPFactoryFrame::startWrite(int num) {
    enableActions(false);
    laneControls(num).gauge->SetValue(0);
    const std::string port = lanePort(num);
    if (port.empty()) {
        if (std::optional<ProductionLogEntry> entry =
                lanes_.writeRefused(num, ESP_DL_DOWNLOAD_ERROR)) {
            recordRun(*entry);
        }
    } else {
        OnStartButtonPort(port, num);
    }
}

void ESPFactoryFrame::OnStartButtonPort(const std::string& port, int num) {
    std::optional<BusyPortRegistry::Claim> claim = BusyPortRegistry::instance().tryClaim(port);
    if (!claim) {
        appendToLane(num, wxString::Format(_("Port %s is still busy with an earlier job. Wait "
                                             "until that job has ended."),
                                           app::utf8(port)) +
                              "\n");
        if (std::optional<ProductionLogEntry> entry = lanes_.writeRefused(num, ESP_DL_FAIL))
            recordRun(*entry);
        return;
    }
    const std::string image = prjPath->GetValue().utf8_string();
    FlashConfig config = loadConfig();
    config.port = port;
    config.num = num;
    config.baud = choice_BAUD->GetStringSelection().utf8_string();
    config.firmware = image;
    config.mode = "dout";
    config.spiSpeed = choice_SPI->GetStringSelection().utf8_string();
    config.flashSize = choice_FLASH->GetStringSelection().utf8_string();
    config.erase_before_flash = true;
    const std::filesystem::path imagePath = app::pathFromUtf8(image);
    lanes_.flashJobStarted(num, port, app::pathToUtf8(imagePath.filename()),
                           fileMd5(imagePath).value_or(""));
    std::make_shared<FlashingThread>(makeOwner(), std::move(config), std::move(*claim))->start();
}

FlashingOwner ESPFactoryFrame::makeOwner() {
    // Workers may outlive this window: they hold its life token, never the window itself.
    std::weak_ptr<void> token = lifeToken();
    ESPFactoryFrame* frame = this;
    FlashingOwner owner;
    owner.setWindowState = [token, frame](int state) {
        app::postToGui(token, [frame, state] { frame->lanes_.windowState = state; });
    };
    owner.setLaneState = [token, frame](int lane, int state) {
        app::postToGui(token, [frame, lane, state] { frame->onWorkerLaneState(lane, state); });
    };
    owner.refresh = [token, frame] {
        app::postToGui(token, [frame] { frame->update_picNewPort(); });
    };
    return owner;
}

void ESPFactoryFrame::onWorkerLaneState(int lane, int state) {
    const ProductionLanes::JobEnd end = lanes_.jobEnded(lane, state);
    if (end.entry)
        recordRun(*end.entry);
    // Writes that ran out while the lane's eFuse job ran start now that it has returned.
    if (end.writesToStart > 0) {
        for (int i = 0; i < end.writesToStart; ++i)
            startWrite(lane);
        update_picNewPort();
    }
}

void ESPFactoryFrame::recordRun(const ProductionLogEntry& entry) {
    showCounts();
    if (std::optional<std::string> error = log_.append(entry)) {
        appendToLane(entry.lane, wxString::Format(_("The production log cannot be written: %s"),
                                                  app::utf8(*error)) +
                                     "\n");
    }
}

void ESPFactoryFrame::showCounts() {
    staticText_counts->SetLabel(
        wxString::Format(_("Passed: %d   Failed: %d"), lanes_.passed(), lanes_.failed()));
}

void ESPFactoryFrame::OnCloseWindow(wxCloseEvent& event) {
    bool jobsRunning = pendingWrites() > 0;
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        jobsRunning = jobsRunning || lanes_.busy(lane);
    if (!mayCloseWhileBusy(event, jobsRunning,
                           _("Boards are still being burned or flashed. Close the window anyway? "
                             "Running jobs go on unseen, writes not yet started are dropped; do "
                             "not unplug a board before its job has ended."))) {
        return;
    }
    for (const auto& timer : delayedWrites_)
        timer->Stop();
    ToolFrame::OnCloseWindow(event);
}

}  // namespace vexlo::flashing
