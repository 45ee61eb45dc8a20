#include "flashing/esp_factory_frame.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <map>
#include <utility>

#include "app/app_paths.h"
#include "app/browser.h"
#include "app/documents_folder.h"
#include "app/file_dialogs.h"
#include "app/gui_post.h"
#include "app/message_box.h"
#include "app/question_box.h"
#include "app/translate.h"
#include "esp32/image_loading.h"
#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/production_choices.h"
#include "flashing/translated_report_texts.h"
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
const wxColour kLabelBackground("#1c1f28");

/// A single run's wait from the eFuse burn to the write: lane n waits n + 2 s. An automatic
/// lane writes as soon as its burn has ended.
std::chrono::milliseconds writeDelay(int lane) {
    return std::chrono::milliseconds((lane + 2) * 1000);
}

app::FrameLook factoryLook() {
    app::FrameLook look;
    look.title = "Vexlo ZR ESP32 Download V2.0.4";
    look.icon = "vexlotool_f.ico";
    // Room for all four lanes and their counts on a 1366 x 768 screen at 100 %.
    look.size = wxSize(900, 680);
    look.sizeIsClientArea = true;  // the title bar comes on top: lane 4's counts stay in view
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

/// "1, 3" in the window's language.
wxString laneList(const std::vector<int>& lanes) {
    wxString text;
    for (int lane : lanes)
        text += (text.empty() ? wxString() : _(", ")) + wxString::Format("%d", lane);
    return text;
}

}  // namespace

std::filesystem::path ESPFactoryFrame::defaultLogFile() {
    return productionLogPath(app::documentsFolder());
}

ESPFactoryFrame::ESPFactoryFrame(std::filesystem::path logPath) : ToolFrame(factoryLook()) {
    wxWindow* background = canvas();

    prjPath = new wxTextCtrl(background, wxID_ANY, _("选择文件"), FromDIP(wxPoint(40, 16)),
                             FromDIP(wxSize(450, 36)), wxTE_READONLY);
    prjPath->SetBackgroundColour(kLabelBackground);
    prjPath->SetForegroundColour(kWhite);
    button_selfile = makeButton(background, "...", wxPoint(500, 16), wxSize(60, 36),
                                wxColour("#797979"), nullptr);
    button_refreshPort = makeButton(background, _("刷新COM"), wxPoint(40, 62), wxSize(150, 50),
                                    wxColour("#f59a23"), &kWhite);
    button_start = makeButton(background, _("开始"), wxPoint(225, 62), wxSize(150, 50),
                              wxColour("#1fbfc0"), &kWhite);
    button_eraser = makeButton(background, _("擦除"), wxPoint(175, 62), wxSize(100, 50),
                               wxColour("#d9031b"), &kWhite);
    button_eraser->Hide();  // this window offers no erase
    button_burn = makeButton(background, _("检测熔丝"), wxPoint(410, 62), wxSize(150, 50),
                             wxColour("#d9031b"), &kWhite);
    checkBox_auto = new wxCheckBox(background, wxID_ANY, _("自动烧录"), FromDIP(wxPoint(225, 114)),
                                   FromDIP(wxSize(150, 24)));
    checkBox_auto->SetForegroundColour(kWhite);
    checkBox_auto->SetBackgroundColour(kBlack);
    checkBox_auto->SetToolTip(
        _("Start then runs board after board on every lane with a port: each lane waits for a "
          "board, burns and writes it, and waits until it is taken out. Press Stop to end."));
    choice_SPI = makeChoice(background, wxPoint(720, 16),
                            strings({"40MHz", "26.7MHz", "20MHz", "80MHz"}), 3);
    staticText_SPI = makeLabel(background, _("SPI SPEED: "), wxPoint(600, 16), wxSize(120, 36),
                               kLabelBackground);
    choice_FLASH = makeChoice(background, wxPoint(720, 58), strings({"4MB", "8MB", "16MB"}), 0);
    staticText_FLASH = makeLabel(background, _("FLASH SIZE: "), wxPoint(600, 58), wxSize(120, 36),
                                 kLabelBackground);
    choice_BAUD =
        makeChoice(background, wxPoint(720, 100), strings({"9600", "115200", "921600"}), 2);
    staticText_BAUD =
        makeLabel(background, _("BAUD: "), wxPoint(600, 100), wxSize(120, 36), kLabelBackground);

    const std::array<wxPoint, ProductionLanes::kLanes> laneAt = {
        wxPoint(40, 172), wxPoint(450, 172), wxPoint(40, 172 + LaneWidgets::kHeight + 8),
        wxPoint(450, 172 + LaneWidgets::kHeight + 8)};
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        const wxPoint at = laneAt[static_cast<std::size_t>(lane - 1)];
        laneWidgets_[static_cast<std::size_t>(lane - 1)] =
            std::make_unique<LaneWidgets>(background, lane, at.x, at.y);
    }
    std::tie(choice_Com1, choice_Com2, choice_Com3, choice_Com4) =
        std::tuple(laneChoice(1), laneChoice(2), laneChoice(3), laneChoice(4));
    std::tie(button_status1, button_status2, button_status3, button_status4) =
        std::tuple(laneStatus(1), laneStatus(2), laneStatus(3), laneStatus(4));
    std::tie(gauge1, gauge2, gauge3, gauge4) =
        std::tuple(laneGauge(1), laneGauge(2), laneGauge(3), laneGauge(4));
    std::tie(console_ctrl1, console_ctrl2, console_ctrl3, console_ctrl4) =
        std::tuple(laneConsole(1), laneConsole(2), laneConsole(3), laneConsole(4));
    // All four lanes offer the port list taken once; none has a port yet.
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        setPorts(laneChoice(lane), ports);
        portWatch_.watch(laneChoice(lane), serial::NoPortItem::First);
    }

    // The lanes run in the station; what it tells reaches this window on the GUI thread.
    const std::weak_ptr<void> token = lifeToken();
    ESPFactoryFrame* frame = this;
    StationListener listener;
    listener.laneChanged = [token, frame](int lane, const LaneStatus& status) {
        app::postToGui(token, [frame, lane, status] { frame->onLaneChanged(lane, status); });
    };
    listener.runLogged = [token, frame](const ProductionLogEntry& entry, const LogWrite& written) {
        app::postToGui(token, [frame, entry, written] { frame->onRunLogged(entry, written); });
    };
    listener.laneEnded = [token, frame](int lane) {
        app::postToGui(token, [frame, lane] { frame->onLaneEnded(lane); });
    };
    station_ = ProductionStation::create(std::move(logPath), std::move(listener));

    // In the band between the buttons and the lanes: the counts and the log's place.
    staticText_counts =
        new wxStaticText(background, wxID_ANY, wxEmptyString, FromDIP(wxPoint(40, 142)),
                         FromDIP(wxSize(460, 26)), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    staticText_counts->SetBackgroundColour(kBlack);
    staticText_counts->SetForegroundColour(kWhite);
    // A window of its own (not a bare label), so that it takes its tooltip and its clicks.
    staticText_log = new wxGenericStaticText(
        background, wxID_ANY, wxString::Format(_("Log: %s"), app::utf8(app::pathToUtf8(logFile()))),
        FromDIP(wxPoint(510, 142)), FromDIP(wxSize(350, 26)),
        wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    staticText_log->SetBackgroundColour(kBlack);
    staticText_log->SetForegroundColour(wxColour("#8fc7ff"));
    staticText_log->SetCursor(wxCursor(wxCURSOR_HAND));
    staticText_log->SetToolTip(wxString::Format(_("%s\nClick to open its folder."),
                                                app::utf8(app::pathToUtf8(logFile()))));
    staticText_log->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { openLogFolder(); });
    // Boards per hour sinks during a pause: the counts are shown anew every half minute.
    countsTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { showCounts(); });
    countsTimer_.Start(30000);
    showCounts();
    restoreChoices();

    button_selfile->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnSelFile, this);
    button_refreshPort->Bind(wxEVT_BUTTON, &ESPFactoryFrame::On_button_refreshPort, this);
    button_start->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnStartButton_BW, this);
    button_burn->Bind(wxEVT_BUTTON, &ESPFactoryFrame::OnBurnButton, this);
    choice_Com1->Bind(wxEVT_LEFT_DOWN, &ESPFactoryFrame::refresh_serial_ports, this);
    serial::forwardChoicePress(choice_Com1);
    for (wxChoice* choice : {choice_Com1, choice_Com2, choice_Com3, choice_Com4, choice_BAUD,
                             choice_FLASH, choice_SPI}) {
        choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { rememberChoices(); });
    }
    checkBox_auto->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { rememberChoices(); });

    finishConstruction("ESPFactoryFrame");
}

ESPFactoryFrame::~ESPFactoryFrame() = default;

const LaneWidgets& ESPFactoryFrame::laneWidgets(int lane) const {
    return *laneWidgets_.at(static_cast<std::size_t>(lane - 1));
}

LaneWidgets& ESPFactoryFrame::laneWidgets(int lane) {
    return *laneWidgets_.at(static_cast<std::size_t>(lane - 1));
}

std::vector<std::string> ESPFactoryFrame::_get_serial_ports() {
    return serial::serialPortList();
}

std::string ESPFactoryFrame::lanePort(int lane) const {
    return serial::selectedPort(laneChoice(lane));
}

int ESPFactoryFrame::pendingWrites() const {
    int pending = 0;
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        const LaneStatus& status = lanes_.status(lane);
        pending += status.phase == LanePhase::Working && status.step == LaneStep::WaitingToWrite;
    }
    return pending;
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
    // The console is the lane's own: its texts without the tag that routed them there.
    const LaneConsoleText shown = laneConsoleText(text, lane);
    if (shown.errorNumber)
        appendToLane(lane, wxString::Format(_("error %ld"), *shown.errorNumber));
    else
        appendToLane(lane, app::fromBytes(shown.text));
    if (readLaneText(text).writing) {
        if (std::optional<int> percent = progressPercent(text))
            laneWidgets(lane).setProgress(*percent);
    }
}

void ESPFactoryFrame::update_picNewPort() {
    const ProductionLanes::Refresh refresh = lanes_.refresh();
    for (const ProductionLanes::Repaint& repaint : refresh.repaints)
        laneWidgets(repaint.lane).show(repaint.show);
    showButtons();
}

void ESPFactoryFrame::showButtons() {
    bool writing = false;
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        writing = writing || lanes_.state(lane) == ESP_DL_DOWNLOADING;
    // An automatic loop holds its lanes and ports until it is stopped; Start stops it.
    const bool free = !loopRunning_ && !writing && closingFor_.empty();
    for (wxButton* button : {button_eraser, button_refreshPort})
        button->Enable(free);
    button_burn->Enable(free && fuseCheck_.empty());  // one check at a time
    button_start->Enable(closingFor_.empty() && (loopRunning_ ? !stopping_ : !writing));
    button_start->SetLabel(loopRunning_ ? (stopping_ ? _("停止中…") : _("停止")) : _("开始"));
    checkBox_auto->Enable(!loopRunning_);
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        laneChoice(lane)->Enable(!loopRunning_);
}

void ESPFactoryFrame::On_button_refreshPort(wxCommandEvent&) {
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        if (!station_->running(lane))
            lanes_.setState(lane, ESP_DL_IDLE);
    }
    update_picNewPort();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        laneWidgets(lane).clear();
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        wxChoice* choice = laneChoice(lane);
        setPorts(choice, ports);
        if (static_cast<int>(ports.size()) >= lane)
            choice->SetSelection(lane);  // after the empty item
    }
    rememberChoices();
}

void ESPFactoryFrame::refresh_serial_ports(wxMouseEvent& event) {
    const std::vector<serial::PortDetails> ports = serial::describedPortList();
    setPorts(choice_Com1, ports);
    if (!ports.empty())
        choice_Com1->SetSelection(1);  // the first port, after the empty item
    rememberChoices();
    event.Skip();
}

void ESPFactoryFrame::OnSelFile(wxCommandEvent&) {
    app::FileDialogRequest request;
    request.message = _("选择文件");
    request.defaultDir = prjPath->GetValue();
    request.wildcard = "bin file (*.bin;*.hex;)|*.bin;*.hex;";
    if (std::optional<wxString> chosen = app::chooseFile(this, request)) {
        prjPath->SetValue(*chosen);
        rememberChoices();
    }
}

bool ESPFactoryFrame::imageChosen() const {
    const wxString path = prjPath->GetValue();
    return !(path.empty() || path == _("选择文件") || path == _("Plesse choose file"));
}

bool ESPFactoryFrame::imageBoots() {
    const BootImageFinding finding = checkImageFile(0, prjPath->GetValue().utf8_string());
    if (finding.kind != BootImageFinding::Kind::CannotBoot)
        return true;
    const wxString text = app::utf8(finding.text);
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        if (!lanePort(lane).empty())
            appendToLane(lane, text);
    }
    showMessage(wxString::Format(
        _("The chosen image cannot start an ESP32, so nothing was burned or written:\n%s"), text));
    return false;
}

bool ESPFactoryFrame::anyLanePort() const {
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        if (!lanePort(lane).empty())
            return true;
    }
    wxString text =
        _("No lane has a port: nothing was started. Plug in the boards, press "
          "\"Refresh COM\" and choose each board's port in its lane.");
    if (serial::serialPortList().empty())
        text += "\n\n" + serial::noPortHintText();
    showMessage(text);
    return false;
}

bool ESPFactoryFrame::burnConfirmed() {
    // Burning is for good: the first Start after the window opens is confirmed once.
    if (!burnConfirmed_) {
        burnConfirmed_ = app::askYesNo(
            _("The flash-voltage eFuses of every connected board will now be burned (the flash "
              "voltage fixed at 3.3 V). A burned eFuse cannot be undone: this is permanent. "
              "Continue?"),
            GetTitle(), this);
    }
    return burnConfirmed_;
}

void ESPFactoryFrame::OnStartButton_BW(wxCommandEvent&) {
    if (loopRunning_) {
        // Stop: waiting lanes end at once, lanes at work when their board is done.
        stopping_ = true;
        station_->stop();
        showButtons();
        return;
    }
    if (!imageChosen()) {
        app::showMessageBox(app::utf8("请先选择固件文件"), wxMessageBoxCaptionStr, this);
        return;
    }
    // An image that cannot start the boards is refused before any eFuse is burned.
    if (!imageBoots() || !anyLanePort() || !burnConfirmed())
        return;
    lanes_.writeAfterBurn = true;
    rememberChoices();
    const bool automatic = checkBox_auto->GetValue();
    WriteSettings write;
    write.image = prjPath->GetValue().utf8_string();
    write.imageMd5 = fileMd5(app::pathFromUtf8(write.image)).value_or("");
    write.baud = choice_BAUD->GetStringSelection().utf8_string();
    write.flashSize = choice_FLASH->GetStringSelection().utf8_string();
    write.spiSpeed = choice_SPI->GetStringSelection().utf8_string();
    LaneSettings settings;
    settings.task = LaneTask::BurnAndWrite;
    settings.automatic = automatic;
    const std::vector<int> started = startLanes(settings, write);
    if (automatic && !started.empty()) {
        loopRunning_ = true;
        stopping_ = false;
    }
    update_picNewPort();
}

void ESPFactoryFrame::OnBurnButton(wxCommandEvent&) {
    if (loopRunning_ || !fuseCheck_.empty() || !anyLanePort())
        return;
    lanes_.writeAfterBurn = false;
    LaneSettings settings;
    settings.task = LaneTask::CheckFuses;
    const std::vector<int> started = startLanes(settings, WriteSettings{});
    fuseCheck_.insert(started.begin(), started.end());
    update_picNewPort();
}

std::vector<int> ESPFactoryFrame::startLanes(const LaneSettings& settings,
                                             const WriteSettings& write,
                                             const std::set<int>& only) {
    std::vector<int> started;
    std::map<std::string, int> portLanes;  // the lanes of this press, by port
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        if (!only.empty() && !only.count(lane))
            continue;
        const std::string port = lanePort(lane);
        if (port.empty()) {
            // Shown idle, so that no earlier run's result stands for this one.
            if (!station_->running(lane)) {
                lanes_.setState(lane, ESP_DL_IDLE);
                laneWidgets(lane).setProgress(0);
            }
            continue;
        }
        auto [taken, fresh] = portLanes.emplace(port, lane);
        if (!fresh) {
            lanes_.setState(lane, ESP_DL_IDLE);
            laneWidgets(lane).setProgress(0);
            appendToLane(lane, wxString::Format(_("Port %s is already taken by lane %d: this "
                                                  "lane runs nothing."),
                                                app::utf8(port), taken->second));
            continue;
        }
        LaneRun run;
        run.port = port;
        run.settings = settings;
        run.texts = translatedReportTexts();
        if (settings.task == LaneTask::BurnAndWrite && !settings.automatic)
            run.settings.writeDelay = writeDelay(lane);
        run.write = write;
        run.texts = translatedReportTexts();
        switch (station_->start(lane, run)) {
            case ProductionStation::Start::Started:
                lanes_.setStatus(lane, station_->status(lane));
                laneWidgets(lane).setProgress(0);
                laneWidgets(lane).separator(std::chrono::system_clock::now());
                started.push_back(lane);
                break;
            case ProductionStation::Start::LaneBusy:
                appendToLane(lane, _("This lane is still busy with an earlier job."));
                break;
            case ProductionStation::Start::PortBusy:
                appendToLane(lane, wxString::Format(_("Port %s is still busy with an earlier job. "
                                                      "Wait until that job has ended."),
                                                    app::utf8(port)));
                break;
        }
    }
    return started;
}

void ESPFactoryFrame::onLaneChanged(int lane, const LaneStatus& status) {
    for (const LaneNote& note : laneNotes(lanes_.status(lane), status))
        laneWidgets(lane).note(note);
    lanes_.setStatus(lane, status);
    update_picNewPort();
}

void ESPFactoryFrame::onRunLogged(const ProductionLogEntry& entry, const LogWrite& written) {
    showCounts();
    if (written.olderLogMovedTo) {
        appendToLane(entry.lane,
                     wxString::Format(_("An older production log, with other columns, was "
                                        "renamed to %s; the log starts anew."),
                                      app::utf8(app::pathToUtf8(*written.olderLogMovedTo))));
    }
    if (written.error) {
        appendToLane(entry.lane, wxString::Format(_("The production log cannot be written: %s"),
                                                  app::utf8(*written.error)));
    }
}

void ESPFactoryFrame::onLaneEnded(int lane) {
    if (!closingFor_.empty()) {
        std::erase(closingFor_, lane);
        if (!station_->anyRunning()) {
            // Every board is done and logged (a lane ends after its row): now it closes.
            closingFor_.clear();
            destroyWindow();
            return;
        }
        if (closingFor_.empty())
            closingFor_ = station_->workingLanes();
        showCounts();
        return;
    }
    if (fuseCheck_.erase(lane) && fuseCheck_.empty())
        finishFuseCheck();
    if (loopRunning_ && !station_->anyRunning()) {
        loopRunning_ = false;
        stopping_ = false;
    }
    update_picNewPort();
}

void ESPFactoryFrame::finishFuseCheck() {
    std::vector<int> notBurned;
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane) {
        const LaneStatus& status = lanes_.status(lane);
        if (status.phase == LanePhase::Checked && !status.fusesBurned)
            notBurned.push_back(lane);
    }
    if (notBurned.empty())
        return;
    // Asked every time, naming the lanes: looking never burns by itself.
    const bool burn = app::askYesNo(
        wxString::Format(_("The flash-voltage eFuses of the boards in lanes %s are not burned. "
                           "Burn them now (the flash voltage fixed at 3.3 V)? A burned eFuse "
                           "cannot be undone: this is permanent."),
                         laneList(notBurned)),
        GetTitle(), this);
    if (!burn) {
        for (int lane : notBurned)
            appendToLane(lane, _("Not burned: the eFuses were left as they are."));
        return;
    }
    LaneSettings settings;
    settings.task = LaneTask::Burn;
    startLanes(settings, WriteSettings{}, std::set<int>(notBurned.begin(), notBurned.end()));
    update_picNewPort();
}

void ESPFactoryFrame::openLogFolder() {
    const std::filesystem::path folder = logFile().parent_path();
    const wxString address = wxFileName::FileNameToURL(wxFileName::DirName(
        app::utf8(app::pathToUtf8(folder.empty() ? std::filesystem::path(".") : folder))));
    if (!app::openInBrowser(address.utf8_string())) {
        showMessage(wxString::Format(_("The folder %s cannot be opened here."),
                                     app::utf8(app::pathToUtf8(folder))));
    }
}

void ESPFactoryFrame::showCounts() {
    if (!closingFor_.empty()) {
        // Closing: what the window still waits for, in the counts' place.
        staticText_counts->SetForegroundColour(wxColour("#f59a23"));
        staticText_counts->SetLabel(wxString::Format(
            _("Closing once lanes %s have finished their boards…"), laneList(closingFor_)));
        return;
    }
    staticText_counts->SetLabel(tallyText(station_->tally(), true));
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        laneWidgets(lane).setCounts(station_->tally(lane));
}

void ESPFactoryFrame::rememberChoices() const {
    ProductionChoices choices;
    if (imageChosen())
        choices.image = prjPath->GetValue().utf8_string();
    choices.baud = choice_BAUD->GetStringSelection().utf8_string();
    choices.flashSize = choice_FLASH->GetStringSelection().utf8_string();
    choices.spiSpeed = choice_SPI->GetStringSelection().utf8_string();
    choices.automatic = checkBox_auto->GetValue();
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        choices.ports[static_cast<std::size_t>(lane - 1)] = lanePort(lane);
    choices.save(app::RememberedChoices::forThisProgram());
}

void ESPFactoryFrame::restoreChoices() {
    const ProductionChoices choices =
        ProductionChoices::load(app::RememberedChoices::forThisProgram());
    std::error_code error;
    if (!choices.image.empty() &&
        std::filesystem::is_regular_file(app::pathFromUtf8(choices.image), error)) {
        prjPath->SetValue(app::utf8(choices.image));
    }
    for (auto [choice, value] :
         {std::pair(choice_BAUD, choices.baud), std::pair(choice_FLASH, choices.flashSize),
          std::pair(choice_SPI, choices.spiSpeed)}) {
        if (!value.empty() && choice->FindString(app::utf8(value)) != wxNOT_FOUND)
            choice->SetStringSelection(app::utf8(value));
    }
    checkBox_auto->SetValue(choices.automatic);
    // A port that is no longer there leaves its lane without one.
    for (int lane = 1; lane <= ProductionLanes::kLanes; ++lane)
        serial::selectPort(laneChoice(lane), choices.ports[static_cast<std::size_t>(lane - 1)]);
}

void ESPFactoryFrame::OnCloseWindow(wxCloseEvent& event) {
    if (!closingFor_.empty() && event.CanVeto()) {
        event.Veto();  // already closing: it closes by itself once the lanes are done
        return;
    }
    const std::vector<int> working = station_->workingLanes();
    if (!working.empty() && event.CanVeto()) {
        // No choice here ends a write part way: close once the boards are done, or go on.
        const bool closeWhenDone = app::askYesNo(
            wxString::Format(_("Lanes %s are working on a board. Close the window once they have "
                               "finished their boards?\n\nYes: the lanes finish and log their "
                               "boards, then the window closes by itself; no new board is "
                               "started.\nNo: go on working."),
                             laneList(working)),
            GetTitle(), this);
        event.Veto();
        if (!closeWhenDone)
            return;
        closingFor_ = working;
        stopping_ = true;
        station_->stop();
        showCounts();
        showButtons();
        return;
    }
    // Nothing being written (or a close that cannot wait, such as the session ending: then the
    // process's exit waits for the boards instead).
    station_->stop();
    ToolFrame::OnCloseWindow(event);
}

}  // namespace vexlo::flashing
