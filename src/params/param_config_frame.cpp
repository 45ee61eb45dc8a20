#include "params/param_config_frame.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/strconv.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "app/app_paths.h"
#include "app/documents_folder.h"
#include "app/file_dialogs.h"
#include "app/local_time.h"
#include "app/translate.h"
#include "params/settings_backup.h"
#include "params/settings_file.h"
#include "params/settings_selection.h"
#include "params/value_check.h"

namespace vexlo::params {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumnWidths[4] = {100, 200, 300, 500};
constexpr int kRowHeight = 80;
const wxSize kInitialSize(1200, 600);
const char* const kWildcard = "nc file (*nc*)|*nc*";
// Import offers the backups too, which are named *.txt.
const char* const kImportWildcard = "nc file (*nc*)|*nc*|settings backup (*.txt)|*.txt";
const wxColour kChangedBackground("#ffd966");
const wxColour kInvalidBackground("#ff9c9c");
const wxColour kMarkedText("#000000");
const wxColour kAbsentText("#8c8c8c");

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

wxString bound(double value) {
    return app::utf8(boundText(value));
}

/// What a row allows, as the marks' tooltips and the import report name it.
wxString allowedText(const SettingRow& row) {
    if (row.kind == SettingKind::Bool)
        return _("0 或 1");
    if (row.minimumExcluded)
        return wxString::Format(_("大于 %s、不超过 %s"), bound(row.minimum), bound(row.maximum));
    if (row.whole)
        return wxString::Format(_("%s 到 %s 的整数"), bound(row.minimum), bound(row.maximum));
    return wxString::Format(_("%s 到 %s"), bound(row.minimum), bound(row.maximum));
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

wxString notOnBoardText(const std::vector<std::string>& keys) {
    return _("这块板子没有以下参数，未写入：") + joined(keys);
}

/// Two sentences of the status line: a blank between them, none after a Chinese full stop.
wxString sentences(const wxString& first, const wxString& second) {
    if (first.empty() || first.Last().GetValue() >= 0x3000)
        return first + second;
    return first + " " + second;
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

std::filesystem::path ParamConfigFrame::defaultBackupFolder() {
    return app::documentsFolder() / kBackupFolderName;
}

ParamConfigFrame::ParamConfigFrame(std::filesystem::path backupFolder)
    : serial::SerialLinkFrame(paramLook()),
      configdt(translateText),
      backupFolder_(std::move(backupFolder)),
      timer_(this) {
    colTitles.Add(_("值"));
    colTitles.Add(_("参数"));
    colTitles.Add(_("单位"));
    colTitles.Add(_("描述"));
    buildControls();

    const wxSize initial = FromDIP(kInitialSize);
    SetMinSize(initial);
    wxSize most = wxDisplay(this).GetClientArea().GetSize();
    SetMaxSize(wxSize(std::max(most.x, initial.x), std::max(most.y, initial.y)));
    SetSize(initial);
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
    staticText_Status =
        new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                         wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE, "staticText_Status");
    staticText_Status->SetBackgroundColour(wxColour("#000000"));
    staticText_Status->SetForegroundColour(wxColour("#ffffff"));

    // Borders in logical pixels, at the window's scale.
    const int border = FromDIP(10);
    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    topRow->Add(staticText_Com1, 0, wxTOP | wxEXPAND, FromDIP(15));
    topRow->Add(choice_Com1, 1, wxTOP | wxEXPAND, border);
    topRow->Add(button_status1, 1, wxLEFT | wxTOP | wxEXPAND, border);
    topRow->Add(button_stop, 1, wxLEFT | wxTOP | wxEXPAND, border);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* control : {button_refresh, button_inport, button_export, button_write}) {
        buttonRow->Add(control, 1, wxALL | wxEXPAND, border);
    }

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    mainSizer->Add(topRow, 0, wxALL | wxEXPAND, border);
    mainSizer->Add(buttonRow, 0, wxALL | wxEXPAND, 0);
    mainSizer->Add(grid, 1, wxALL | wxEXPAND, border);
    mainSizer->Add(staticText_Status, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, border);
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
    grid->SetDefaultRowSize(FromDIP(kRowHeight), true);
    for (int column = 0; column < 4; ++column) {
        grid->SetColSize(column, FromDIP(kColumnWidths[column]));
        grid->SetColLabelValue(column, colTitles[column]);
    }
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        grid->SetRowSize(row, FromDIP(kRowHeight));
        for (int column = 1; column < 4; ++column)
            grid->SetReadOnly(row, column);
    }
    refreshGrid();
    grid->Bind(wxEVT_GRID_CELL_CHANGED, &ParamConfigFrame::OnCellChange, this);
    grid->Bind(wxEVT_GRID_SELECT_CELL, &ParamConfigFrame::OnSelectCell, this);
    grid->GetGridWindow()->Bind(wxEVT_MOTION, &ParamConfigFrame::OnGridMotion, this);
}

void ParamConfigFrame::refreshGrid() {
    for (std::size_t i = 0; i < configdt.size(); ++i) {
        const SettingRow& row = configdt[i];
        int r = static_cast<int>(i);
        grid->SetRowLabelValue(r, app::utf8(row.key));
        grid->SetReadOnly(r, 0, false);
        grid->SetCellValue(r, 0, app::utf8(row.value));
        grid->SetCellValue(r, 1, app::utf8(row.label));
        grid->SetCellValue(r, 2, app::utf8(row.unit));
        grid->SetCellValue(r, 3, app::utf8(row.description));
        showPresence(r);
    }
    typedRows_.clear();
    markCells();
}

bool ParamConfigFrame::isAbsent(int row) const {
    return boardValues_ && !boardValues_->contains(configdt[static_cast<std::size_t>(row)].key);
}

void ParamConfigFrame::showPresence(int row) {
    // A cell that shows "not on this board" is read-only; nothing else in the column is.
    const bool shownAbsent = grid->IsReadOnly(row, 0);
    if (isAbsent(row)) {
        grid->SetCellValue(row, 0, _("此板无此参数"));
        grid->SetReadOnly(row, 0, true);
        // Smaller, so that the words keep to the narrow value column.
        grid->SetCellFont(row, 0, grid->GetDefaultCellFont().Smaller());
        typedRows_.erase(row);
        importedRows_.erase(row);
        importFlagged_.erase(row);
    } else if (shownAbsent) {
        grid->SetReadOnly(row, 0, false);
        grid->SetCellFont(row, 0, grid->GetDefaultCellFont());
        grid->SetCellValue(row, 0, app::utf8(configdt[static_cast<std::size_t>(row)].value));
    }
}

std::vector<std::string> ParamConfigFrame::valueCells() const {
    std::vector<std::string> cells;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        cells.push_back(grid->GetCellValue(row, 0).utf8_string());
    return cells;
}

// ---- Marks ----

ParamConfigFrame::CellMark ParamConfigFrame::cellMark(int row) const {
    if (isAbsent(row))
        return CellMark::Absent;
    const SettingRow& setting = configdt[static_cast<std::size_t>(row)];
    const std::string text = grid->GetCellValue(row, 0).utf8_string();
    if (importFlagged_.contains(row) && checkValue(setting, text) != ValueCheck::Ok)
        return CellMark::Invalid;
    if (boardValues_) {
        auto held = boardValues_->find(setting.key);
        if (held != boardValues_->end() && !sameSettingValue(text, held->second))
            return CellMark::Changed;
    }
    return CellMark::None;
}

wxString ParamConfigFrame::cellTip(int row) const {
    const SettingRow& setting = configdt[static_cast<std::size_t>(row)];
    const CellMark mark = cellMark(row);
    if (mark == CellMark::None)
        return wxString();
    if (mark == CellMark::Absent)
        return _("板子列出的参数中没有这一项");
    wxString tip;
    if (mark == CellMark::Invalid)
        tip = wxString::Format(_("允许的值：%s"), allowedText(setting));
    if (boardValues_) {
        auto held = boardValues_->find(setting.key);
        if (held != boardValues_->end()) {
            if (!tip.empty())
                tip += "\n";
            tip += wxString::Format(_("板子上的值：%s"), app::utf8(held->second));
        }
    }
    return tip;
}

void ParamConfigFrame::markRow(int row) {
    switch (cellMark(row)) {
        case CellMark::None:
            grid->SetCellBackgroundColour(row, 0, grid->GetDefaultCellBackgroundColour());
            grid->SetCellTextColour(row, 0, grid->GetDefaultCellTextColour());
            break;
        case CellMark::Changed:
            grid->SetCellBackgroundColour(row, 0, kChangedBackground);
            grid->SetCellTextColour(row, 0, kMarkedText);
            break;
        case CellMark::Invalid:
            grid->SetCellBackgroundColour(row, 0, kInvalidBackground);
            grid->SetCellTextColour(row, 0, kMarkedText);
            break;
        case CellMark::Absent:
            grid->SetCellBackgroundColour(row, 0, grid->GetDefaultCellBackgroundColour());
            grid->SetCellTextColour(row, 0, kAbsentText);
            break;
    }
}

void ParamConfigFrame::markCells() {
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        markRow(row);
    grid->ForceRefresh();
}

void ParamConfigFrame::OnGridMotion(wxMouseEvent& event) {
    event.Skip();
    wxGridCellCoords cell = grid->XYToCell(grid->CalcUnscrolledPosition(event.GetPosition()));
    wxString tip;
    if (cell.GetCol() == 0 && cell.GetRow() >= 0)
        tip = cellTip(cell.GetRow());
    wxWindow* window = grid->GetGridWindow();
    wxToolTip* current = window->GetToolTip();
    if (tip.empty()) {
        if (current != nullptr)
            window->UnsetToolTip();
    } else if (current == nullptr || current->GetTip() != tip) {
        window->SetToolTip(tip);
    }
}

void ParamConfigFrame::setStatus(const wxString& text) {
    status_ = text;
    staticText_Status->SetLabelText(text);
    staticText_Status->SetToolTip(text);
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
    portLost_.reset();
    boardValues_.reset();  // perhaps another board: its listing tells
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        showPresence(row);
    markCells();
    listingReplacesEdits_ = false;
    setStatus(_("正在读取板子的参数……"));
    listing_.start(Clock::now());
    updateTimer();
}

void ParamConfigFrame::closingSteps() {
    linkClosed();
}

void ParamConfigFrame::failedSend(const serial::SerialError& error) {
    closeLink();
    portLost(error.what());
    linkClosed();
    updateUI();
}

void ParamConfigFrame::connectFailed(const std::string& device, const serial::SerialError& error) {
    const wxString text = connectFailureText(device, error);
    setStatus(text);
    showMessage(text);
}

void ParamConfigFrame::portLost(const std::string& message) {
    portLost_ = wxString::Format(
        _("与板子的连接断开了（%s）。板子可能被拔掉了；请检查连接，然后重新连接。"),
        app::utf8(message));
}

void ParamConfigFrame::linkClosed() {
    listing_.cancel();
    std::optional<wxString> lost = std::exchange(portLost_, std::nullopt);
    if (writing_) {
        writing_->abort();
        finishWrite(_("连接已断开"));
    } else if (pendingWrite_) {
        refuseWrite(_("连接在备份之前断开了。"));
    } else if (lost) {
        setStatus(*lost);
        showMessage(*lost);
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
    if (pendingWrite_) {
        continueWrite(outcome);
        return;
    }
    switch (outcome.end) {
        case ListingOutcome::End::Complete:
            reportListing(takeListing(outcome.settings, listingReplacesEdits_));
            break;
        case ListingOutcome::End::BoardError: {
            const wxString text = _("板子拒绝了读取参数的请求：") + app::utf8(outcome.reply);
            setStatus(text);
            showMessage(text);
            break;
        }
        case ListingOutcome::End::TimedOut: {
            const wxString text =
                _("板子没有发回参数列表（5 秒内没有收到 ok）。请检查连接，然后按“刷新”重试。");
            setStatus(text);
            showMessage(text);
            break;
        }
    }
}

std::size_t ParamConfigFrame::takeListing(const std::vector<SettingAssignment>& listed,
                                          bool replaceEdits) {
    const BoardValues values = boardValuesOf(listed);
    std::size_t named = 0;
    for (const auto& entry : values)
        named += configdt.find(entry.first) != nullptr ? 1 : 0;
    // A listing without any setting the window knows tells nothing about the board.
    if (named == 0) {
        boardValues_.reset();
    } else {
        boardValues_ = values;
    }
    if (replaceEdits) {
        importedRows_.clear();
        configdt.apply(listed);
        refreshGrid();
        return named;
    }
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        const SettingRow& setting = configdt[static_cast<std::size_t>(row)];
        auto held = values.find(setting.key);
        if (held != values.end()) {
            if (!importedRows_.contains(row))
                configdt.setValueAt(static_cast<std::size_t>(row), held->second);
            const bool userValue = typedRows_.contains(row) || importedRows_.contains(row);
            if (!userValue && !grid->IsReadOnly(row, 0))
                grid->SetCellValue(row, 0, app::utf8(held->second));
        }
        showPresence(row);
    }
    markCells();
    return named;
}

void ParamConfigFrame::reportListing(std::size_t named) {
    if (named == 0) {
        setStatus(_("板子的参数列表中没有本表的任何参数。"));
        return;
    }
    std::vector<std::string> absent;
    int kept = 0;
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        if (isAbsent(row))
            absent.push_back(configdt[static_cast<std::size_t>(row)].key);
        else if (cellMark(row) != CellMark::None)
            ++kept;
    }
    wxString text = wxString::Format(_("已从板子读取 %d 个参数。"), static_cast<int>(named));
    if (!absent.empty())
        text = sentences(text, wxString::Format(_("此板无此参数：%s。"), joined(absent)));
    if (kept > 0) {
        text = sentences(
            text,
            wxString::Format(
                _("保留了你输入或导入的 %d 个数值（已标出），按“写入”后才会写入板子。"), kept));
    }
    setStatus(text);
}

void ParamConfigFrame::OnRefreshButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (!isLinkOpen()) {
        showMessage(_("请先连接"));
        return;
    }
    if (isWritingConfig()) {
        showMessage(_("正在写入参数，请等写入结束后再刷新"));
        return;
    }
    listingReplacesEdits_ = true;
    setStatus(_("正在读取板子的参数……"));
    requestListing();
}

// ---- Cell check ----

void ParamConfigFrame::OnSelectCell(wxGridEvent& event) {
    cell_changing = false;
    event.Skip();
}

void ParamConfigFrame::OnCellChange(wxGridEvent& event) {
    if (event.GetCol() != 0)
        return;
    const int r = event.GetRow();
    typedRows_.insert(r);
    if (!cell_changing) {
        cell_changing = true;
        checkCell(r, event.GetString());
    }
    markRow(r);
    grid->ForceRefresh();
}

void ParamConfigFrame::checkCell(int r, const wxString& previous) {
    const SettingRow& row = configdt[static_cast<std::size_t>(r)];
    const std::string text = grid->GetCellValue(r, 0).utf8_string();
    // A refused value gives way to the one the cell held before.
    switch (checkValue(row, text)) {
        case ValueCheck::Ok:
            return;
        case ValueCheck::Empty:
            showMessage(_("Please input value"));
            return;
        case ValueCheck::AboveMaximum:
        case ValueCheck::BelowMinimum:
        case ValueCheck::NotANumber:
            showMessage(wxString::Format(row.minimumExcluded
                                             ? _("Please change value above %s and at most %s")
                                             : _("Please change value between %s and %s"),
                                         bound(row.minimum), bound(row.maximum)));
            grid->SetCellValue(r, 0, previous);
            return;
        case ValueCheck::NotZeroOrOne:
            showMessage(_("Please change value 0 or 1, 0 for false and 1 for true"));
            grid->SetCellValue(r, 0, previous);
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
    if (isWritingConfig()) {
        showMessage(_("正在写入参数，请等写入结束"));
        return;
    }
    if (listing_.collecting()) {
        showMessage(_("正在读取板子的参数，请等读取结束后再写入"));
        return;
    }

    SettingsSelection chosen = settingsToWrite(configdt, valueCells(), board());
    if (chosen.refused) {
        showMessage(writeRefusal(configdt[chosen.refused->first], chosen.refused->second));
        return;
    }
    if (chosen.settings.empty()) {
        const wxString text =
            _("还没有可写入的数值：既没有从板子读取过参数，也没有导入参数文件。请按“刷新”读取板子"
              "的参数，或导入参数文件。");
        setStatus(text);
        showMessage(text);
        return;
    }

    // Nothing is written without a backup of what the board holds now: read it afresh.
    pendingWrite_ = std::move(chosen.settings);
    notOnBoard_ = std::move(chosen.notOnBoard);
    listingReplacesEdits_ = false;
    setStatus(_("正在读取板子当前的参数，写入前先备份……"));
    requestListing();
}

wxString ParamConfigFrame::writeRefusal(const SettingRow& row, ValueCheck check) const {
    const wxString key = app::utf8(row.key);
    switch (check) {
        case ValueCheck::Empty:
            return _("Please input value");
        case ValueCheck::NotZeroOrOne:
            return key + _(" must 0 or 1, 0 for false and 1 for true");
        case ValueCheck::NotWhole:
            return key + _(" must be a whole number");
        default:
            if (row.minimumExcluded) {
                return wxString::Format(_("%s must be above %s and at most %s"), key,
                                        bound(row.minimum), bound(row.maximum));
            }
            return wxString::Format(_("%s must between %s and %s"), key, bound(row.minimum),
                                    bound(row.maximum));
    }
}

void ParamConfigFrame::continueWrite(const ListingOutcome& outcome) {
    std::vector<SettingAssignment> wanted = std::move(*pendingWrite_);
    pendingWrite_.reset();
    switch (outcome.end) {
        case ListingOutcome::End::BoardError:
            refuseWrite(wxString::Format(_("板子拒绝了读取参数的请求（%s），无法备份。"),
                                         app::utf8(outcome.reply)));
            return;
        case ListingOutcome::End::TimedOut:
            refuseWrite(_("板子没有发回参数列表（5 秒内没有收到 ok），无法备份。"));
            return;
        case ListingOutcome::End::Complete:
            break;
    }
    // Cells nobody gave a value take the board's; what the user typed or imported stays.
    if (takeListing(outcome.settings, false) == 0) {
        refuseWrite(_("板子的参数列表中没有任何已知的参数，无法备份。"));
        return;
    }

    // Settings the board did not list are not on this board (classic Grbl has no $28): they
    // are left out rather than sent to be refused. Values the board holds already are not sent.
    WritePlan plan = planWrite(wanted, *boardValues_);
    notOnBoard_.insert(notOnBoard_.end(), plan.notOnBoard.begin(), plan.notOnBoard.end());
    wxString skipped;
    if (!notOnBoard_.empty())
        skipped << "\n" << notOnBoardText(notOnBoard_);
    if (plan.changed.empty()) {
        setStatus(_("无需写入：板子上的参数与表格中的数值相同。"));
        showMessage(_("无需写入：板子上的参数与表格中的数值相同。") + skipped);
        return;
    }
    if (std::optional<wxString> problem = saveBackup(*boardValues_)) {
        refuseWrite(*problem);
        return;
    }
    setStatus(wxString::Format(_("写入前的参数已备份到 %s，正在写入 %d 个参数……"),
                               app::utf8(app::pathToUtf8(lastBackup_)),
                               static_cast<int>(plan.changed.size())));
    writing_ = std::make_unique<SettingsWriteSequence>(writingOrder(std::move(plan.changed)));
    updateTimer();
    sendWriteLine(writing_->start(Clock::now()));
    if (writing_ && writing_->finished())
        finishWrite();
}

void ParamConfigFrame::refuseWrite(const wxString& reason) {
    const wxString text = wxString::Format(_("没有写入任何参数：%s"), reason);
    setStatus(text);
    showMessage(text);
    updateTimer();
}

std::optional<wxString> ParamConfigFrame::saveBackup(const BoardValues& board) {
    std::vector<SettingsFileLine> lines;
    for (std::size_t i = 0; i < configdt.size(); ++i) {
        auto held = board.find(configdt[i].key);
        if (held != board.end())
            lines.push_back(fileLine(i, app::utf8(held->second)));
    }
    BackupResult saved =
        saveSettingsBackup(backupFolder_, formatSettingsFile(lines, platformLineEnd()),
                           app::localTimeParts(std::time(nullptr)));
    if (saved.error == SettingsFileError::None) {
        lastBackup_ = saved.path;
        return std::nullopt;
    }
    const wxString path = app::utf8(app::pathToUtf8(saved.path));
    if (saved.detail.empty())
        return wxString::Format(_("无法保存备份文件 %s"), path);
    return wxString::Format(_("无法保存备份文件 %s：%s"), path, app::utf8(saved.detail));
}

SettingsFileLine ParamConfigFrame::fileLine(std::size_t index, const wxString& value) const {
    const SettingRow& row = configdt[index];
    // A label the code page cannot hold is written as its English source text.
    std::optional<std::string> label = toCodePage(app::utf8(row.label));
    return {row.key, toCodePage(value).value_or(value.utf8_string()),
            label.value_or(sourceSettingRows()[index].label)};
}

void ParamConfigFrame::sendWriteLine(const std::optional<std::string>& line) {
    // A failed send closes the link, which ends the write (failedSend).
    if (line)
        sendData(*line);
}

void ParamConfigFrame::finishWrite(const wxString& cause) {
    std::unique_ptr<SettingsWriteSequence> write = std::move(writing_);
    updateTimer();
    const std::vector<SettingAssignment> accepted = write->accepted();
    configdt.apply(accepted);
    for (const SettingAssignment& setting : accepted) {
        if (boardValues_)
            (*boardValues_)[setting.key] = setting.value;
        // The board holds it now: no longer the user's own value.
        typedRows_.erase(configdt.indexOf(setting.key));
        importedRows_.erase(configdt.indexOf(setting.key));
    }
    markCells();
    const wxString backup = app::utf8(app::pathToUtf8(lastBackup_));
    wxString skipped;
    if (!notOnBoard_.empty())
        skipped << "\n" << notOnBoardText(notOnBoard_);
    if (write->succeeded()) {
        setStatus(wxString::Format(_("已写入 %d 个参数。写入前的参数备份在 %s"),
                                   static_cast<int>(accepted.size()), backup));
        showMessage(_("写入成功") + skipped);
        return;
    }
    setStatus(wxString::Format(_("写入失败。写入前的参数备份在 %s"), backup));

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
    activateCatalog();
    // Only values that came from the board or from the user: an unknown value is no backup.
    const SettingsSelection chosen = settingsToExport(configdt, valueCells(), board());
    if (chosen.settings.empty()) {
        const wxString text =
            _("还没有可导出的数值：既没有从板子读取过参数，也没有导入或输入过数值。请先连接板子"
              "读取参数（或按“刷新”）。");
        setStatus(text);
        showMessage(text);
        return;
    }

    app::FileDialogRequest request;
    request.save = true;
    request.message = _("选择你的配置文件");
    request.defaultFile = kSettingsFileName;
    request.wildcard = kWildcard;
    std::optional<wxString> path = app::chooseFile(this, request);
    if (!path)
        return;

    std::vector<SettingsFileLine> lines;
    for (const SettingAssignment& setting : chosen.settings)
        lines.push_back(fileLine(static_cast<std::size_t>(configdt.indexOf(setting.key)),
                                 app::utf8(setting.value)));
    SettingsFileResult written = writeSettingsFile(app::pathFromUtf8(path->utf8_string()),
                                                   formatSettingsFile(lines, platformLineEnd()));
    if (written.error != SettingsFileError::None) {
        const wxString text = fileProblem(written, *path, true);
        setStatus(text);
        showMessage(text);
        return;
    }

    wxString text = wxString::Format(_("参数已导出到 %s，共 %d 个。"), *path,
                                     static_cast<int>(chosen.settings.size()));
    if (!chosen.notOnBoard.empty())
        text =
            sentences(text, wxString::Format(_("此板无此参数：%s。"), joined(chosen.notOnBoard)));
    if (chosen.unknown.empty()) {
        setStatus(text);
        return;
    }
    // A backup that lacks values the user may take for complete: say which.
    const wxString unknown =
        wxString::Format(_("以下参数没有数值，未导出：%s。"), joined(chosen.unknown));
    setStatus(sentences(text, unknown));
    showMessage(text + "\n" + unknown + "\n" +
                _("要导出完整的备份，请先连接板子读取参数（或按“刷新”）。"));
}

void ParamConfigFrame::OnInportButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    app::FileDialogRequest request;
    request.save = false;
    request.message = _("选择你的配置文件");
    request.wildcard = kImportWildcard;
    std::optional<wxString> path = app::chooseFile(this, request);
    if (!path)
        return;

    SettingsFileResult read = readSettingsFile(app::pathFromUtf8(path->utf8_string()));
    if (read.error != SettingsFileError::None) {
        const wxString text = fileProblem(read, *path, false);
        setStatus(text);
        showMessage(text);
        return;
    }
    SettingsImport imported = parseSettingsFile(read.text, configdt);
    // Settings the board does not have are not taken: they could be neither written nor shown.
    std::vector<std::string> notOnBoard;
    std::erase_if(imported.settings, [&](const SettingAssignment& setting) {
        if (!isAbsent(configdt.indexOf(setting.key)))
            return false;
        if (std::find(notOnBoard.begin(), notOnBoard.end(), setting.key) == notOnBoard.end())
            notOnBoard.push_back(setting.key);
        return true;
    });
    if (imported.settings.empty()) {
        wxString text = _("文件中没有可用的参数，什么也没有导入：") + *path;
        if (!notOnBoard.empty())
            text << "\n" << _("这块板子没有以下参数，未导入：") << joined(notOnBoard);
        setStatus(text);
        showMessage(text);
        return;
    }
    for (SettingAssignment& setting : imported.settings) {
        setting.value = fromCodePage(setting.value).utf8_string();
    }
    configdt.apply(imported.settings);
    // Values their rows do not allow are marked now, not only refused by the next write.
    std::vector<std::string> refused;
    std::set<int> rows;
    for (const SettingAssignment& setting : imported.settings) {
        const int index = configdt.indexOf(setting.key);
        if (!rows.insert(index).second)
            continue;
        const SettingRow& row = configdt[static_cast<std::size_t>(index)];
        if (checkValue(row, row.value) != ValueCheck::Ok) {
            refused.push_back(setting.key);
            importFlagged_.insert(index);
        }
    }
    refreshGrid();
    importedRows_.insert(rows.begin(), rows.end());
    setStatus(wxString::Format(_("已从 %s 导入 %d 个参数。按“写入”之前，不会写入板子。"), *path,
                               static_cast<int>(rows.size())));

    if (imported.unknownKeys.empty() && imported.linesWithoutSetting == 0 && refused.empty() &&
        notOnBoard.empty()) {
        return;
    }
    wxString text;
    text << _("已导入的参数个数：") << rows.size();
    if (!notOnBoard.empty())
        text << "\n" << _("这块板子没有以下参数，未导入：") << joined(notOnBoard);
    if (!imported.unknownKeys.empty()) {
        text << "\n" << _("参数表中没有的键（已跳过）：") << joined(imported.unknownKeys);
    }
    if (imported.linesWithoutSetting > 0) {
        text << "\n" << _("没有“键=值”的行（已跳过）：") << imported.linesWithoutSetting;
    }
    if (!refused.empty()) {
        text << "\n" << _("以下导入的数值不允许，已在表格中标出，写入前请改正：");
        for (const std::string& key : refused) {
            const SettingRow& row = *configdt.find(key);
            text << "\n"
                 << app::utf8(key) << "=" << app::utf8(row.value) << " (" << allowedText(row)
                 << ")";
        }
    }
    showMessage(text);
}

void ParamConfigFrame::OnCloseWindow(wxCloseEvent& event) {
    if (!mayCloseWhileBusy(event, isWritingConfig(),
                           _("The settings are still being written to the board. Close the "
                             "window anyway? The writing stops; the board keeps only the "
                             "settings written so far."))) {
        return;
    }
    serial::SerialLinkFrame::OnCloseWindow(event);
}

}  // namespace vexlo::params
