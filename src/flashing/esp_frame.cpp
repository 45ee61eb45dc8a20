#include "flashing/esp_frame.h"

#include <wx/filename.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/app_paths.h"
#include "app/documents_folder.h"
#include "app/file_dialogs.h"
#include "app/gui_post.h"
#include "app/output_sink.h"
#include "app/question_box.h"
#include "app/remembered_choices.h"
#include "app/translate.h"
#include "app/whole_file_write.h"
#include "flashing/busy_port_registry.h"
#include "flashing/lane_states.h"
#include "flashing/start_check.h"
#include "flashing/translated_report_texts.h"
#include "flashing/update_choices.h"
#include "flashing/window_controls.h"
#include "serial/choice_press.h"
#include "serial/port_choice.h"

namespace vexlo::flashing {

namespace {

const wxColour kGreen("#39d919");
const wxColour kRed("#ff0000");
const wxColour kWhite("#ffffff");
const wxColour kTeal("#1fbfc0");
const wxColour kGrey("#797979");
const wxColour kLabelBackground("#1c1f28");
const wxColour kGreyedBackground("#50565c");
const wxColour kGreyedText("#a9adb1");
const wxSize kFieldSize(120, 40);

app::FrameLook espLook() {
    app::FrameLook look;
    look.title = "Vexlo ESP32 Download Tool";
    look.size = wxSize(615, 600);
    look.sizeIsClientArea = true;  // the bottom line of the background stays in view
    look.panelColour = wxColour("#000000");
    look.fontGrowth = 3;
    look.background = "bg_big.bmp";
    return look;
}

bool isImageFile(const wxString& path) {
    wxString extension = wxFileName(path).GetExt().Lower();
    return extension == "bin" || extension == "hex";
}

// The window's choices kept for its next opening.
constexpr const char* kFileKey = "flash.file";
constexpr const char* kBaudKey = "flash.baud";
constexpr const char* kSpiKey = "flash.spi";
constexpr const char* kSizeKey = "flash.size";

/// Selects the item of exactly that text; anything else leaves the choice as it is.
void selectItem(wxChoice* choice, const std::string& text) {
    const int item = choice->FindString(app::utf8(text), true);
    if (item != wxNOT_FOUND)
        choice->SetSelection(item);
}

/// A toolkit draws a disabled button in the colours it was given: greyed here by hand.
void enableJobButton(wxButton* button, bool enable) {
    button->Enable(enable);
    button->SetBackgroundColour(enable ? kTeal : kGreyedBackground);
    button->SetForegroundColour(enable ? kWhite : kGreyedText);
}

}  // namespace

ESPFrame::ESPFrame(SinglePortJob& job)
    : ToolFrame(espLook()),
      job_(job),
      ESP_FDL_STATE(ESP_DL_IDLE),
      ESP_FDL_STATE_OLD(ESP_DL_IDLE),
      timer_update_picNew(this) {
    wxWindow* background = canvas();

    prjPath = new wxTextCtrl(background, wxID_ANY, _("选择文件"), FromDIP(wxPoint(40, 42)),
                             FromDIP(wxSize(450, 40)), wxTE_READONLY);
    prjPath->SetBackgroundColour(kLabelBackground);
    prjPath->SetForegroundColour(kWhite);
    button_selfile =
        makeButton(background, "...", wxPoint(500, 42), wxSize(60, 39), kGrey, nullptr);
    button_start =
        makeButton(background, _("开始"), wxPoint(40, 100), wxSize(150, 40), kTeal, &kWhite);
    button_eraser =
        makeButton(background, _("擦除"), wxPoint(40, 162), wxSize(150, 40), kTeal, &kWhite);
    button_status =
        makeButton(background, _("IDLE"), wxPoint(40, 224), wxSize(150, 40), kGreen, &kWhite);

    staticText_SPI =
        makeLabel(background, _("SPI SPEED: "), wxPoint(250, 100), kFieldSize, kLabelBackground);
    choice_SPI = makeChoice(background, wxPoint(370, 100),
                            strings({"40MHz", "26.7MHz", "20MHz", "80MHz"}), 3);
    staticText_FLASH =
        makeLabel(background, _("FLASH SIZE: "), wxPoint(250, 148), kFieldSize, kLabelBackground);
    choice_FLASH = makeChoice(background, wxPoint(370, 148), strings({"4MB", "8MB", "16MB"}), 0);
    // The port row gives its label's spare room to the choice, which reaches the console's right
    // edge: wide enough for "COM3 – USB-SERIAL CH340".
    staticText_Com =
        makeLabel(background, _("COM: "), wxPoint(250, 196), wxSize(75, 40), kLabelBackground);
    choice_Com = makeChoice(background, wxPoint(330, 196), wxArrayString(), wxNOT_FOUND);
    choice_Com->SetSize(FromDIP(wxSize(250, 40)));
    fillPortChoice();
    portWatch_.watch(choice_Com);
    staticText_BAUD =
        makeLabel(background, _("BAUD: "), wxPoint(250, 244), kFieldSize, kLabelBackground);
    choice_BAUD =
        makeChoice(background, wxPoint(370, 244), strings({"115200", "250000", "921600"}), 2);

    // The update choices in the band below the fixed controls; the console moves down for them.
    const UpdateChoices choices =
        UpdateChoices::remembered(app::RememberedChoices::forThisProgram());
    checkBox_keepSettings = makeCheckBox(background, _("Keep settings and WiFi"), wxPoint(40, 292),
                                         wxSize(270, 28), kLabelBackground, choices.keepSettings);
    checkBox_keepSettings->SetToolTip(
        _("Leave the board's numbered settings and WiFi name and password as they are, where "
          "the file lays the flash out as the board does"));
    checkBox_backupFirst = makeCheckBox(background, _("Back up the board first"), wxPoint(320, 292),
                                        wxSize(260, 28), kLabelBackground, choices.backupFirst);
    checkBox_backupFirst->SetToolTip(
        _("Save the board's whole flash to the vexlo-backups folder in your documents before "
          "writing; writing that file back restores the board"));
    checkBox_restart = makeCheckBox(background, _("Restart the board when done"), wxPoint(40, 324),
                                    wxSize(370, 28), kLabelBackground, choices.restartWhenDone);
    checkBox_restart->SetToolTip(
        _("After a successful write the board is reset and starts its new firmware; otherwise it "
          "stays in its loader until EN/RST is pressed or the laser is switched off and on"));

    // Long lines wrap: an engine's reason and the advice after it read whole.
    console_ctrl = new wxTextCtrl(background, wxID_ANY, wxEmptyString, FromDIP(wxPoint(20, 384)),
                                  FromDIP(wxSize(560, 184)), wxTE_MULTILINE | wxTE_READONLY);
    console_ctrl->SetBackgroundColour(wxColour("#000000"));
    console_ctrl->SetForegroundColour(kWhite);
    console_ctrl->SetDefaultStyle(wxTextAttr(kWhite));

    // Not one of the fixed controls: a small button in the free band above the console.
    button_saveConsole = makeButton(background, _("Save console…"), wxPoint(420, 322),
                                    wxSize(160, 32), kGrey, &kWhite);
    button_saveConsole->SetToolTip(_("Save the console's text to a file"));
    // The whole job's progress, the width of the console above it.
    gauge_progress =
        new wxGauge(background, wxID_ANY, 100, FromDIP(wxPoint(20, 360)), FromDIP(wxSize(560, 18)));

    button_selfile->Bind(wxEVT_BUTTON, &ESPFrame::OnSelFile, this);
    button_start->Bind(wxEVT_BUTTON, &ESPFrame::OnStartButton, this);
    button_eraser->Bind(wxEVT_BUTTON, &ESPFrame::OnEraserButton, this);
    choice_Com->Bind(wxEVT_LEFT_DOWN, &ESPFrame::refresh_serial_ports, this);
    serial::forwardChoicePress(choice_Com);  // GTK keeps the press to its combo box otherwise
    button_saveConsole->Bind(wxEVT_BUTTON, &ESPFrame::OnSaveConsole, this);
    rememberChoice(choice_BAUD, kBaudKey);
    rememberChoice(choice_SPI, kSpiKey);
    rememberChoice(choice_FLASH, kSizeKey);
    checkBox_keepSettings->Bind(wxEVT_CHECKBOX, &ESPFrame::OnUpdateChoice, this);
    checkBox_backupFirst->Bind(wxEVT_CHECKBOX, &ESPFrame::OnUpdateChoice, this);
    checkBox_restart->Bind(wxEVT_CHECKBOX, &ESPFrame::OnUpdateChoice, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { pollTick(); }, timer_update_picNew.GetId());

    // A dropped file reaches the window it was dropped on; the larger ones all take it.
    for (wxWindow* target :
         {static_cast<wxWindow*>(this), background, static_cast<wxWindow*>(prjPath),
          static_cast<wxWindow*>(console_ctrl)}) {
        target->DragAcceptFiles(true);
        target->Bind(wxEVT_DROP_FILES, &ESPFrame::OnDropFiles, this);
    }

    restoreChoices();
    watchJob();
    finishConstruction("ESPFrame");
}

ESPFrame::~ESPFrame() {
    job_.unwatch(watchNumber_);
}

void ESPFrame::restoreChoices() {
    const app::RememberedChoices remembered = app::RememberedChoices::forThisProgram();
    // A file moved or deleted since is simply not offered again.
    if (std::optional<std::string> file = remembered.get(kFileKey)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(app::pathFromUtf8(*file), error))
            prjPath->SetValue(app::utf8(*file));
    }
    for (const auto& [choice, key] :
         {std::pair{choice_BAUD, kBaudKey}, std::pair{choice_SPI, kSpiKey},
          std::pair{choice_FLASH, kSizeKey}}) {
        if (std::optional<std::string> value = remembered.get(key))
            selectItem(choice, *value);
    }
}

void ESPFrame::rememberChoice(wxChoice* choice, const char* key) {
    choice->Bind(wxEVT_CHOICE, [choice, key](wxCommandEvent& event) {
        app::RememberedChoices::forThisProgram().set(key,
                                                     choice->GetStringSelection().utf8_string());
        event.Skip();
    });
}

void ESPFrame::watchJob() {
    // The job may outlive this window: what it reports is posted with the life token, never
    // handed to the window itself.
    std::weak_ptr<void> token = lifeToken();
    ESPFrame* frame = this;
    SinglePortJob::Watcher watcher;
    watcher.output = [token, frame](const std::string& text) {
        app::postToGui(token, [frame, text] { frame->appendJobText(text); });
    };
    watcher.state = [token, frame](int state) {
        app::postToGui(token, [frame, state] { frame->ESP_FDL_STATE = state; });
    };
    watcher.failed = [token, frame](const FailureAdvice& advice) {
        app::postToGui(token, [frame, advice] { frame->appendAdvice(advice); });
    };
    watcher.progress = [token, frame](JobPhase phase, std::optional<int> percent) {
        app::postToGui(token, [frame, phase, percent] { frame->showProgress(phase, percent); });
    };
    auto [job, number] = job_.watch(std::move(watcher));
    watchNumber_ = number;
    if (job.id != 0)
        showJob(job);
}

void ESPFrame::showJob(const SinglePortJob::Snapshot& job) {
    console_ctrl->AppendText(app::fromBytes(job.console));
    if (job.advice)
        appendAdvice(*job.advice);
    ESP_FDL_STATE = job.state;
    phase_ = job.phase;
    gaugePulsing_ = job.running && !job.percent;
    gauge_progress->SetValue(job.percent.value_or(0));
    if (!job.running) {
        update_picNew();
        return;
    }
    // The choices as the running job has them.
    const FlashConfig& config = job.config;
    serial::selectPort(choice_Com, config.port);
    if (jobKind(config) == FlashJobKind::Flash) {
        prjPath->SetValue(app::utf8(config.firmware));
        selectItem(choice_BAUD, config.baud);
        selectItem(choice_SPI, config.spiSpeed);
        selectItem(choice_FLASH, config.flashSize);
    }
    update_picNew();
    timer_update_picNew.Start(100);
}

void ESPFrame::appendJobText(const std::string& text) {
    console_ctrl->AppendText(app::fromBytes(text));
}

void ESPFrame::showProgress(JobPhase phase, std::optional<int> percent) {
    if (percent) {
        gaugePulsing_ = false;
        gauge_progress->SetValue(*percent);
    }
    if (std::exchange(phase_, phase) != phase && ESP_FDL_STATE == ESP_DL_DOWNLOADING) {
        ESP_FDL_STATE_OLD = ESP_DL_IDLE;  // the status names the new phase
        update_picNew();
    }
}

void ESPFrame::appendAdvice(const FailureAdvice& advice) {
    const wxString translated = wxGetTranslation(app::utf8(advice.text));
    console_ctrl->AppendText("\n" + app::utf8(advice.filledIn(translated.utf8_string())) + "\n");
}

void ESPFrame::imageChosen(const wxString& path) {
    prjPath->SetValue(path);
    app::RememberedChoices::forThisProgram().set(kFileKey, path.utf8_string());
    if (!job_.running() && (ESP_FDL_STATE == ESP_DL_FAIL || ESP_FDL_STATE == ESP_DL_FINISH)) {
        ESP_FDL_STATE = ESP_DL_IDLE;
        gaugePulsing_ = false;
        gauge_progress->SetValue(0);
        update_picNew();
    }
}

bool ESPFrame::refuseWhileJobRuns() {
    if (!job_.running())
        return false;
    showMessage(_("The board is still being flashed or erased. Wait until the job has ended."));
    return true;
}

void ESPFrame::fillPortChoice() {
    serial::fillPortChoice(choice_Com);
}

void ESPFrame::OnSelFile(wxCommandEvent&) {
    app::FileDialogRequest request;
    request.message = _("选择文件");
    request.defaultDir = prjPath->GetValue();
    request.wildcard = _("Firmware image") + " (*.bin;*.hex)|*.bin;*.hex";
    if (std::optional<wxString> chosen = app::chooseFile(this, request)) {
        imageChosen(*chosen);
    }
}

void ESPFrame::OnStartButton(wxCommandEvent&) {
    if (refuseWhileJobRuns())
        return;
    configdt = loadConfig();
    const wxString path = prjPath->GetValue();
    app::printLine(path.utf8_string());
    const bool placeholder = path == _("选择文件") || path == _("Plesse choose file");
    configdt.port = serial::selectedPort(choice_Com);
    configdt.baud = choice_BAUD->GetStringSelection().utf8_string();
    configdt.firmware = placeholder ? std::string() : path.utf8_string();
    configdt.mode = "dout";
    configdt.spiSpeed = choice_SPI->GetStringSelection().utf8_string();
    configdt.flashSize = choice_FLASH->GetStringSelection().utf8_string();
    configdt.erase_before_flash = true;
    updateChoices().applyTo(configdt, documents_.empty() ? app::documentsFolder() : documents_);
    configdt.texts = translatedReportTexts();
    configdt.summaryTexts = translatedSummaryTexts();
    startJob(configdt);
}

void ESPFrame::OnEraserButton(wxCommandEvent&) {
    if (refuseWhileJobRuns())
        return;
    const std::string port = serial::selectedPort(choice_Com);
    const wxString question = wxString::Format(
        _("Erase the whole flash of the board on %s? Its firmware and settings are wiped, and "
          "the board does not start again until an image is flashed."),
        app::utf8(port));
    configdt = loadConfig();
    configdt.isUpload = false;
    configdt.port = port;
    configdt.summaryTexts = translatedSummaryTexts();
    if (refuseStart(configdt) || !app::askYesNo(question, GetTitle(), this))
        return;
    startJob(configdt);
}

bool ESPFrame::refuseStart(const FlashConfig& config) {
    const StartCheck check = checkStart(config);
    if (check.refusal == StartCheck::Refusal::None)
        return false;
    // A file that cannot be written fails the job; with no port, nothing was tried.
    if (check.refusal != StartCheck::Refusal::NoPort) {
        ESP_FDL_STATE = ESP_DL_FAIL;
        update_picNew();
    }
    const wxString refusal = translatedStartRefusal(check);
    if (check.refusal == StartCheck::Refusal::NotFirmware)
        app::printLine(refusal.utf8_string());
    showMessage(refusal);
    return true;
}

void ESPFrame::startJob(FlashConfig config) {
    if (refuseStart(config))
        return;
    // A job of a window closed meanwhile may still hold the port: never run two jobs on one port.
    auto claim = BusyPortRegistry::instance().tryClaim(config.port);
    if (!claim) {
        showMessage(wxString::Format(
            _("Port %s is still busy with an earlier job. Wait until that job has ended."),
            app::utf8(config.port)));
        return;
    }
    // The job reports to the record, which this window watches.
    std::optional<FlashingOwner> owner = job_.begin(config);
    if (!owner) {
        refuseWhileJobRuns();
        return;
    }
    ESP_FDL_STATE = ESP_DL_IDLE;
    update_picNew();
    gauge_progress->SetValue(0);
    gaugePulsing_ = true;  // until the first percentage; an erase never reports one
    const bool erase = jobKind(config) == FlashJobKind::Erase;
    phase_ = erase ? JobPhase::Erasing : JobPhase::Connecting;
    flashingThread_ =
        std::make_shared<FlashingThread>(std::move(*owner), std::move(config), std::move(*claim));
    flashingThread_->start();
    ESP_FDL_STATE = erase ? ESP_DL_ERASE : ESP_DL_DOWNLOADING;
    ESP_FDL_STATE_OLD = ESP_DL_IDLE;
    update_picNew();  // Start and Erase grey at once, not a poll tick later
    timer_update_picNew.Start(100);
}

void ESPFrame::refresh_serial_ports(wxMouseEvent& event) {
    fillPortChoice();
    event.Skip();
}

void ESPFrame::OnCloseWindow(wxCloseEvent& event) {
    if (!mayCloseWhileBusy(event, job_.running(),
                           _("The board is still being flashed or erased. Close the window "
                             "anyway? The job goes on, and this window shows it again when you "
                             "open it; do not unplug the board before it has ended."))) {
        return;
    }
    timer_update_picNew.Stop();
    ToolFrame::OnCloseWindow(event);
}

void ESPFrame::pollTick() {
    update_picNew();
    if (gaugePulsing_ && (ESP_FDL_STATE == ESP_DL_DOWNLOADING || ESP_FDL_STATE == ESP_DL_ERASE))
        gauge_progress->Pulse();
}

void ESPFrame::update_picNewPort() {
    update_picNew();
}

void ESPFrame::showStatus(const wxString& label, const wxColour& background, bool buttonsEnabled) {
    button_status->SetLabel(wxEmptyString);
    button_status->SetLabel(label);
    button_status->SetBackgroundColour(background);
    button_status->SetForegroundColour(kWhite);
    enableJobButton(button_start, buttonsEnabled);
    enableJobButton(button_eraser, buttonsEnabled);
}

void ESPFrame::update_picNew() {
    if (ESP_FDL_STATE == ESP_FDL_STATE_OLD)
        return;
    ESP_FDL_STATE_OLD = ESP_FDL_STATE;
    switch (ESP_FDL_STATE) {
        case ESP_DL_IDLE:
            showStatus(_("IDLE"), kGreen, true);
            break;
        case ESP_DL_DOWNLOADING:
            showStatus(phase_ == JobPhase::BackingUp   ? _("BACKING UP")
                       : phase_ == JobPhase::Writing   ? _("WRITING")
                       : phase_ == JobPhase::Verifying ? _("VERIFYING")
                                                       : _("CONNECTING"),
                       kGreen, false);
            break;
        case ESP_DL_ERASE:
            showStatus(_("ERASING"), kGreen, false);
            break;
        case ESP_DL_FAIL:
            showStatus(_("FAIL"), kRed, true);
            if (std::exchange(gaugePulsing_, false))
                gauge_progress->SetValue(0);  // nothing was written; otherwise it stays put
            break;
        case ESP_DL_CONNECT_ERROR:
            showStatus(_("CONNECT ERROR"), kRed, true);
            break;
        case ESP_DL_FINISH:
            showStatus(_("FINISH"), kGreen, true);
            gaugePulsing_ = false;
            gauge_progress->SetValue(100);
            timer_update_picNew.Stop();
            break;
        default:
            break;
    }
    button_status->Refresh();
}

void ESPFrame::OnSaveConsole(wxCommandEvent&) {
    app::FileDialogRequest request;
    request.save = true;
    request.message = _("Save console");
    request.defaultFile = "console.txt";
    request.wildcard = _("Text file (*.txt)|*.txt|All files (*)|*");
    std::optional<wxString> chosen = app::chooseFile(this, request);
    if (!chosen)
        return;
    const wxString error = saveConsoleTo(*chosen);
    if (!error.empty())
        showMessage(error);
}

wxString ESPFrame::saveConsoleTo(const wxString& path) {
    if (app::writeWholeFile(app::pathFromUtf8(path.utf8_string()),
                            console_ctrl->GetValue().utf8_string()))
        return wxEmptyString;
    return wxString::Format(_("Cannot write %s"), path);
}

UpdateChoices ESPFrame::updateChoices() const {
    return {checkBox_keepSettings->GetValue(), checkBox_backupFirst->GetValue(),
            checkBox_restart->GetValue()};
}

void ESPFrame::OnUpdateChoice(wxCommandEvent&) {
    updateChoices().remember(app::RememberedChoices::forThisProgram());
}

void ESPFrame::OnDropFiles(wxDropFilesEvent& event) {
    const wxString* files = event.GetFiles();
    for (int i = 0; i < event.GetNumberOfFiles(); ++i) {
        if (isImageFile(files[i])) {
            imageChosen(files[i]);
            return;
        }
    }
    if (event.GetNumberOfFiles() > 0) {
        showMessage(wxString::Format(_("%s is not a firmware image (.bin or .hex)."), files[0]));
    }
}

}  // namespace vexlo::flashing
