#include "params/param_config_frame.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/strconv.h>

#include <algorithm>
#include <chrono>

#include "app/app_paths.h"
#include "app/file_dialogs.h"
#include "app/question_box.h"
#include "app/translate.h"
#include "params/settings_file.h"
#include "params/value_check.h"

namespace vexlo::params {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumnWidths[4] = {100, 200, 300, 500};
constexpr int kRowHeight = 80;
const wxSize kInitialSize(1200, 600);
const char* const kWildcard = "nc file (*nc*)|*nc*";

app::FrameLook paramLook() {
    app::FrameLook look;
    look.title = "Parameter Configuration";
    look.size = kInitialSize;
    look.panelColour = wxColour("#000000");
    look.fontGrowth = 3;
    look.background = "";  // laid out with sizers on the frame itself
    return look;
}

std::string translateText(const std::string& text) {
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

wxButton* button(wxWindow* parent, const wxString& label) {
    return new wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
}

void paint(wxButton* control, const char* background, const char* text) {
    control->SetBackgroundColour(wxColour(background));
    control->SetForegroundColour(wxColour(text));
    control->Refresh();
}

/// The text in the system's text code page; nothing when the code page cannot hold it.
std::optional<std::string> toCodePage(const wxString& text) {
    if (text.empty())
        return std::string();
    wxCSConv conv(wxFONTENCODING_SYSTEM);
    wxCharBuffer bytes = text.mb_str(conv);
    if (bytes.data() == nullptr || bytes.length() == 0)
        return std::nullopt;
    return std::string(bytes.data(), bytes.length());
}

/// A text of a file in the system's text code page (UTF-8 or Latin-1 when it is not).
wxString fromCodePage(const std::string& bytes) {
    if (bytes.empty())
        return wxString();
    wxCSConv conv(wxFONTENCODING_SYSTEM);
    wxString text(bytes.data(), conv, bytes.size());
    if (text.empty())
        text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

wxString rangeText(const SettingRow& row) {
    return app::utf8(boundText(row.minimum)) + " and " + app::utf8(boundText(row.maximum));
}

wxString joined(const std::vector<std::string>& keys) {
    wxString text;
    for (const std::string& key : keys) {
        if (!text.empty())
            text += ", ";
        text += app::utf8(key);
    }
    return text;
}

wxString fileProblem(const SettingsFileResult& result, const wxString& path, bool writing) {
    const wxString detail = result.detail.empty() ? wxString() : "\n" + app::utf8(result.detail);
    switch (result.error) {
        case SettingsFileError::TooLarge:
            return _("文件太大，不是参数文件（最大 1 MB）：") + path;
        case SettingsFileError::NotText:
            return _("这不是文本文件，无法导入：") + path;
        default:
            return (writing ? _("无法写入文件：") : _("无法读取文件：")) + path + detail;
    }
}

}  // namespace

ParamConfigFrame::ParamConfigFrame()
    : serial::SerialLinkFrame(paramLook()), configdt(translateText), timer_(this) {
    colTitles.Add(_("值"));
    colTitles.Add(_("参数"));
    colTitles.Add(_("单位"));
    colTitles.Add(_("描述"));
    buildControls();

    SetMinSize(kInitialSize);
    wxSize most = wxDisplay(this).GetClientArea().GetSize();
    SetMaxSize(wxSize(std::max(most.x, kInitialSize.x), std::max(most.y, kInitialSize.y)));
    SetSize(kInitialSize);
    Centre(wxBOTH);

    Bind(wxEVT_TIMER, &ParamConfigFrame::OnTimer, this, timer_.GetId());
    updateUI();
    finishConstruction("ParamConfigFrame");
}

ParamConfigFrame::~ParamConfigFrame() {
    timer_.Stop();
}

void ParamConfigFrame::buildControls() {
    wxWindow* parent = canvas();
    staticText_Com1 = new wxStaticText(parent, wxID_ANY, _("COM: "), wxDefaultPosition,
                                       wxDefaultSize, 0, "staticText_ComPort");
    staticText_Com1->SetBackgroundColour(wxColour("#000000"));
    staticText_Com1->SetForegroundColour(wxColour("#ffffff"));
    createPortChoice(parent, wxDefaultPosition, wxDefaultSize);
    createConnectButtons(parent, wxDefaultPosition, wxDefaultSize);

    button_refresh = button(parent, _("刷新"));
    button_inport = button(parent, _("导入参数"));
    paint(button_inport, "#1fbfc0", "#ffffff");
    button_export = button(parent, _("导出参数"));
    paint(button_export, "#1fbfc0", "#ffffff");
    button_write = button(parent, _("写入"));
    buildGrid();

    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    topRow->Add(staticText_Com1, 0, wxTOP | wxEXPAND, 15);
    topRow->Add(choice_Com1, 1, wxTOP | wxEXPAND, 10);
    topRow->Add(button_status1, 1, wxLEFT | wxTOP | wxEXPAND, 10);
    topRow->Add(button_stop, 1, wxLEFT | wxTOP | wxEXPAND, 10);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* control : {button_refresh, button_inport, button_export, button_write}) {
        buttonRow->Add(control, 1, wxALL | wxEXPAND, 10);
    }

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(topRow, 0, wxALL | wxEXPAND, 10);
    mainSizer->Add(buttonRow, 0, wxALL | wxEXPAND, 0);
    mainSizer->Add(grid, 1, wxALL | wxEXPAND, 10);
    SetSizer(mainSizer);

    button_refresh->Bind(wxEVT_BUTTON, &ParamConfigFrame::OnRefreshButton, this);
    button_inport->Bind(wxEVT_BUTTON, &ParamConfigFrame::OnInportButton, this);
    button_export->Bind(wxEVT_BUTTON, &ParamConfigFrame::OnExportButton, this);
    button_write->Bind(wxEVT_BUTTON, &ParamConfigFrame::OnWriteButton, this);
}

void ParamConfigFrame::buildGrid() {
    grid = new wxGrid(canvas(), wxID_ANY);
    grid->CreateGrid(static_cast<int>(configdt.size()), 4);
    grid->SetDefaultRenderer(new wxGridCellAutoWrapStringRenderer);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid->SetDefaultRowSize(kRowHeight, true);
    for (int column = 0; column < 4; ++column) {
        grid->SetColSize(column, kColumnWidths[column]);
        grid->SetColLabelValue(column, colTitles[column]);
    }
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        grid->SetRowSize(row, kRowHeight);
        for (int column = 1; column < 4; ++column)
            grid->SetReadOnly(row, column);
    }
    refreshGrid();
    grid->Bind(wxEVT_GRID_CELL_CHANGED, &ParamConfigFrame::OnCellChange, this);
    grid->Bind(wxEVT_GRID_SELECT_CELL, &ParamConfigFrame::OnSelectCell, this);
}

void ParamConfigFrame::refreshGrid() {
    for (std::size_t i = 0; i < configdt.size(); ++i) {
        const SettingRow& row = configdt[i];
        int r = static_cast<int>(i);
        grid->SetRowLabelValue(r, app::utf8(row.key));
        grid->SetCellValue(r, 0, app::utf8(row.value));
        grid->SetCellValue(r, 1, app::utf8(row.label));
        grid->SetCellValue(r, 2, app::utf8(row.unit));
        grid->SetCellValue(r, 3, app::utf8(row.description));
    }
    grid->ForceRefresh();
}

void ParamConfigFrame::updateUI() {
    bool open = isLinkOpen();
    button_status1->Show(!open);
    button_stop->Show(open);
    paint(button_write, open ? "#39d919" : "#707070", "#ffffff");
    paint(button_refresh, open ? "#1fbfc0" : "#707070", "#ffffff");
    Layout();
}

// ---- The link's hooks ----

void ParamConfigFrame::openingSteps() {
    // The opening text is the listing request: collection starts with it.
    listing_.cancel();
    boardKeys_.reset();
    listing_.start(Clock::now());
    updateTimer();
}

void ParamConfigFrame::closingSteps() {
    linkClosed();
}

void ParamConfigFrame::failedSend(const serial::SerialError& /*error*/) {
    closeLink();
    linkClosed();
    updateUI();
}

void ParamConfigFrame::linkClosed() {
    listing_.cancel();
    boardKeys_.reset();
    if (writing_) {
        writing_->abort();
        finishWrite(_("连接已断开"));
    }
    updateTimer();
}

void ParamConfigFrame::receivedText(const std::string& piece) {
    if (writing_) {
        sendWriteLine(writing_->receive(piece, Clock::now()));
        if (writing_ && writing_->finished())
            finishWrite();
    } else if (std::optional<ListingOutcome> outcome = listing_.receive(piece, Clock::now())) {
        dealRecvString(*outcome);
    } else if (listing_.takeRequestAgain()) {
        requestListing();
    }
    updateTimer();
}

void ParamConfigFrame::OnTimer(wxTimerEvent& /*event*/) {
    Clock::time_point now = Clock::now();
    if (std::optional<ListingOutcome> outcome = listing_.tick(now))
        dealRecvString(*outcome);
    if (writing_) {
        writing_->tick(now);
        if (writing_->finished())
            finishWrite();
    }
    updateTimer();
}

void ParamConfigFrame::updateTimer() {
    bool busy = listing_.collecting() || writing_ != nullptr;
    if (busy && !timer_.IsRunning()) {
        timer_.Start(100);
    } else if (!busy && timer_.IsRunning()) {
        timer_.Stop();
    }
}

// ---- Listing ----

void ParamConfigFrame::requestListing() {
    listing_.start(Clock::now());
    updateTimer();
    sendData("$$\n");
}

void ParamConfigFrame::dealRecvString(const ListingOutcome& outcome) {
    switch (outcome.end) {
        case ListingOutcome::End::Complete: {
            std::set<std::string> keys;
            bool namesKnownSetting = false;
            for (const SettingAssignment& setting : outcome.settings) {
                keys.insert(setting.key);
                namesKnownSetting = namesKnownSetting || configdt.find(setting.key) != nullptr;
            }
            // A listing without any setting the window knows tells nothing about the board.
            if (namesKnownSetting) {
                boardKeys_ = std::move(keys);
            } else {
                boardKeys_.reset();
            }
            configdt.apply(outcome.settings);
            refreshGrid();
            break;
        }
        case ListingOutcome::End::BoardError:
            showMessage(_("板子拒绝了读取参数的请求：") + app::utf8(outcome.reply));
            break;
        case ListingOutcome::End::TimedOut:
            showMessage(
                _("板子没有发回参数列表（5 秒内没有收到 ok）。请检查连接，然后按“刷新”重试。"));
            break;
    }
}

void ParamConfigFrame::OnRefreshButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    if (writing_) {
        showMessage(_("正在写入参数，请等写入结束后再刷新"));
        return;
    }
    requestListing();
}

// ---- Cell check ----

void ParamConfigFrame::OnSelectCell(wxGridEvent& event) {
    cell_changing = false;
    event.Skip();
}

void ParamConfigFrame::OnCellChange(wxGridEvent& event) {
    if (cell_changing || event.GetCol() != 0)
        return;
    cell_changing = true;
    int r = event.GetRow();
    const SettingRow& row = configdt[static_cast<std::size_t>(r)];
    const std::string text = grid->GetCellValue(r, 0).utf8_string();

    switch (checkValue(row, text)) {
        case ValueCheck::Ok:
            return;
        case ValueCheck::Empty:
            showMessage(_("Please input value"));
            return;
        case ValueCheck::AboveMaximum:
            showMessage(_("Please change value between ") + rangeText(row));
            grid->SetCellValue(r, 0, app::utf8(boundText(row.maximum)));
            return;
        case ValueCheck::BelowMinimum:
        case ValueCheck::NotANumber:
            showMessage(_("Please change value between ") + rangeText(row));
            grid->SetCellValue(r, 0, app::utf8(boundText(row.minimum)));
            return;
        case ValueCheck::NotZeroOrOne:
            showMessage(_("Please change value 0 or 1, 0 for false and 1 for true"));
            grid->SetCellValue(r, 0, app::utf8(boundText(row.minimum)));
            return;
        case ValueCheck::NotWhole:
            showMessage(_("Please input a whole number"));
            return;
    }
}

// ---- Write ----

void ParamConfigFrame::OnWriteButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    if (writing_) {
        showMessage(_("正在写入参数，请等写入结束"));
        return;
    }
    if (listing_.collecting()) {
        showMessage(_("正在读取板子的参数，请等读取结束后再写入"));
        return;
    }

    std::vector<SettingAssignment> settings;
    for (std::size_t i = 0; i < configdt.size(); ++i) {
        const SettingRow& row = configdt[i];
        const std::string text = grid->GetCellValue(static_cast<int>(i), 0).utf8_string();
        switch (checkValue(row, text)) {
            case ValueCheck::Ok:
                settings.push_back({row.key, text});
                continue;
            case ValueCheck::Empty:
                showMessage(_("Please input value"));
                return;
            case ValueCheck::NotZeroOrOne:
                showMessage(app::utf8(row.key) + _(" must 0 or 1, 0 for false and 1 for true"));
                return;
            case ValueCheck::NotWhole:
                showMessage(app::utf8(row.key) + _(" must be a whole number"));
                return;
            default:
                showMessage(app::utf8(row.key) + _(" must between ") + rangeText(row));
                return;
        }
    }

    // Settings the board did not list are not on this board (classic Grbl has no $28): they
    // are left out rather than sent to be refused.
    notOnBoard_.clear();
    if (boardKeys_) {
        std::erase_if(settings, [&](const SettingAssignment& setting) {
            if (boardKeys_->contains(setting.key))
                return false;
            notOnBoard_.push_back(setting.key);
            return true;
        });
    }
    writing_ = std::make_unique<SettingsWriteSequence>(writingOrder(std::move(settings)));
    updateTimer();
    sendWriteLine(writing_->start(Clock::now()));
    if (writing_ && writing_->finished())
        finishWrite();
}

void ParamConfigFrame::sendWriteLine(const std::optional<std::string>& line) {
    // A failed send closes the link, which ends the write (failedSend).
    if (line)
        sendData(*line);
}

void ParamConfigFrame::finishWrite(const wxString& cause) {
    std::unique_ptr<SettingsWriteSequence> write = std::move(writing_);
    updateTimer();
    configdt.apply(write->accepted());
    wxString skipped;
    if (!notOnBoard_.empty())
        skipped << "\n" << _("这块板子没有以下参数，未写入：") << joined(notOnBoard_);
    if (write->succeeded()) {
        showMessage(_("写入成功") + skipped);
        return;
    }

    wxString text = _("写入失败");
    if (!cause.empty())
        text << "\n" << cause;
    text << "\n"
         << _("已写入的参数个数：") << write->accepted().size() << " / " << write->results().size();
    std::vector<std::string> notSent;
    for (const SettingWriteResult& result : write->results()) {
        const wxString key = app::utf8(result.setting.key);
        switch (result.status) {
            case SettingWriteResult::Status::Rejected:
                text << "\n" << key << ": " << app::utf8(result.reply);
                break;
            case SettingWriteResult::Status::NoAnswer:
                text << "\n" << key << ": " << _("板子没有应答");
                break;
            case SettingWriteResult::Status::NotSent:
            case SettingWriteResult::Status::Pending:
                notSent.push_back(result.setting.key);
                break;
            case SettingWriteResult::Status::Accepted:
                break;
        }
    }
    if (!notSent.empty())
        text << "\n" << _("以下参数没有发送：") << joined(notSent);
    showMessage(text + skipped);
}

// ---- Settings file ----

void ParamConfigFrame::OnExportButton(wxCommandEvent& /*event*/) {
    app::FileDialogRequest request;
    request.save = true;
    request.message = _("选择你的配置文件");
    request.defaultFile = kSettingsFileName;
    request.wildcard = kWildcard;
    std::optional<wxString> path = app::chooseFile(this, request);
    if (!path)
        return;

    std::vector<SettingsFileLine> lines;
    for (std::size_t i = 0; i < configdt.size(); ++i) {
        const SettingRow& row = configdt[i];
        wxString value = grid->GetCellValue(static_cast<int>(i), 0);
        // A label the code page cannot hold is written as its English source text.
        std::optional<std::string> label = toCodePage(app::utf8(row.label));
        lines.push_back({row.key, toCodePage(value).value_or(value.utf8_string()),
                         label.value_or(sourceSettingRows()[i].label)});
    }
    SettingsFileResult written = writeSettingsFile(app::pathFromUtf8(path->utf8_string()),
                                                   formatSettingsFile(lines, platformLineEnd()));
    if (written.error != SettingsFileError::None)
        showMessage(fileProblem(written, *path, true));
}

void ParamConfigFrame::OnInportButton(wxCommandEvent& /*event*/) {
    app::FileDialogRequest request;
    request.save = false;
    request.message = _("选择你的配置文件");
    request.wildcard = kWildcard;
    std::optional<wxString> path = app::chooseFile(this, request);
    if (!path)
        return;

    SettingsFileResult read = readSettingsFile(app::pathFromUtf8(path->utf8_string()));
    if (read.error != SettingsFileError::None) {
        showMessage(fileProblem(read, *path, false));
        return;
    }
    SettingsImport imported = parseSettingsFile(read.text, configdt);
    if (imported.settings.empty()) {
        showMessage(_("文件中没有可用的参数，什么也没有导入：") + *path);
        return;
    }
    for (SettingAssignment& setting : imported.settings) {
        setting.value = fromCodePage(setting.value).utf8_string();
    }
    configdt.apply(imported.settings);
    refreshGrid();

    if (imported.unknownKeys.empty() && imported.linesWithoutSetting == 0)
        return;
    wxString text;
    text << _("已导入的参数个数：") << imported.settings.size();
    if (!imported.unknownKeys.empty()) {
        text << "\n" << _("参数表中没有的键（已跳过）：") << joined(imported.unknownKeys);
    }
    if (imported.linesWithoutSetting > 0) {
        text << "\n" << _("没有“键=值”的行（已跳过）：") << imported.linesWithoutSetting;
    }
    showMessage(text);
}

void ParamConfigFrame::OnCloseWindow(wxCloseEvent& event) {
    if (writing_ && event.CanVeto() &&
        !app::askYesNo(_("The settings are still being written to the board. Close the window "
                         "anyway? The writing stops; the board keeps only the settings written "
                         "so far."),
                       GetTitle(), this)) {
        event.Veto();
        return;
    }
    serial::SerialLinkFrame::OnCloseWindow(event);
}

}  // namespace vexlo::params
