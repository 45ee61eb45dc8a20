#include "params/param_config_frame.h"

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/strconv.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app_paths.h"
#include "app/documents_folder.h"
#include "app/file_dialogs.h"
#include "app/question_box.h"
#include "app/translate.h"
#include "params/settings_backup.h"
#include "params/settings_file.h"
#include "params/settings_notice_text.h"

namespace vexlo::params {

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<int> kColumnWidths = {100, 200, 300, 500};
const wxSize kInitialSize(1200, 600);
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

/// Settings files are written in the system's text code page.
SettingsFileCodec codePageCodec() {
    SettingsFileCodec codec;
    codec.toFile = [](const std::string& utf8) -> std::optional<std::string> {
        if (utf8.empty())
            return std::string();
        wxCSConv conv(wxFONTENCODING_SYSTEM);
        wxCharBuffer bytes = app::utf8(utf8).mb_str(conv);
        if (bytes.data() == nullptr || bytes.length() == 0)
            return std::nullopt;
        return std::string(bytes.data(), bytes.length());
    };
    // UTF-8, or Latin-1 when the code page does not read it.
    codec.fromFile = [](const std::string& bytes) {
        if (bytes.empty())
            return std::string();
        wxCSConv conv(wxFONTENCODING_SYSTEM);
        wxString text(bytes.data(), conv, bytes.size());
        if (text.empty())
            text = app::fromBytes(bytes);
        return text.utf8_string();
    };
    return codec;
}

}  // namespace

std::filesystem::path ParamConfigFrame::defaultBackupFolder() {
    return app::documentsFolder() / kBackupFolderName;
}

ParamConfigFrame::ParamConfigFrame(std::filesystem::path backupFolder)
    : serial::SerialLinkFrame(paramLook()),
      session_(std::make_unique<SettingsSession>(
          SettingsCatalogue(translateText), std::move(backupFolder),
          SettingsSessionListener{[this](const std::string& text) { sendData(text); },
                                  [this] { showCells(); },
                                  [this](const SettingsNotice& notice) { showNotice(notice); }},
          codePageCodec())),
      configdt(session_->catalogue()),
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

    // Borders in logical pixels, at the window's scale; the label level with the port choice.
    const int border = FromDIP(10);
    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    topRow->Add(staticText_Com1, 0, wxTOP | wxALIGN_CENTER_VERTICAL, border);
    topRow->Add(choice_Com1, 1, wxTOP | wxEXPAND, border);
    topRow->Add(button_status1, 1, wxLEFT | wxTOP | wxEXPAND, border);
    topRow->Add(button_stop, 1, wxLEFT | wxTOP | wxEXPAND, border);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* control : {button_refresh, button_inport, button_export, button_write})
        buttonRow->Add(control, 1, wxALL | wxEXPAND, border);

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
    grid = new SettingsGrid(canvas(), static_cast<int>(configdt.size()), kColumnWidths);
    for (int column = 0; column < 4; ++column)
        grid->SetColLabelValue(column, colTitles[column]);
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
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
        const int r = static_cast<int>(i);
        grid->SetRowLabelValue(r, app::utf8(row.key));
        grid->SetCellValue(r, 1, app::utf8(row.label));
        grid->SetCellValue(r, 2, app::utf8(row.unit));
        grid->SetCellValue(r, 3, app::utf8(row.description));
    }
    session_->showCatalogue();
}

void ParamConfigFrame::showCells() {
    const std::vector<std::string>& cells = session_->cells();
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        const auto index = static_cast<std::size_t>(row);
        const bool absent = session_->isAbsent(index);
        // A cell that shows "not on this board" is read-only; nothing else in the column is.
        if (absent != grid->IsReadOnly(row, 0)) {
            grid->SetReadOnly(row, 0, absent);
            // Smaller, so that the words keep to the narrow value column.
            grid->SetCellFont(
                row, 0, absent ? grid->GetDefaultCellFont().Smaller() : grid->GetDefaultCellFont());
        }
        const wxString text = absent ? _("此板无此参数") : app::utf8(cells[index]);
        if (grid->GetCellValue(row, 0) != text)
            grid->SetCellValue(row, 0, text);
        markRow(row);
    }
    grid->ForceRefresh();
}

std::vector<std::string> ParamConfigFrame::valueCells() const {
    std::vector<std::string> cells;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        cells.push_back(grid->GetCellValue(row, 0).utf8_string());
    return cells;
}

// ---- Marks ----

ParamConfigFrame::CellMark ParamConfigFrame::cellMark(int row) const {
    return session_->cellMark(static_cast<std::size_t>(row));
}

wxString ParamConfigFrame::cellTip(int row) const {
    const auto index = static_cast<std::size_t>(row);
    const CellMark mark = cellMark(row);
    if (mark == CellMark::None)
        return wxString();
    if (mark == CellMark::Absent)
        return _("板子列出的参数中没有这一项");
    wxString tip;
    if (mark == CellMark::Invalid)
        tip = wxString::Format(_("允许的值：%s"), allowedText(configdt[index]));
    if (std::optional<std::string> held = session_->boardValue(index)) {
        if (!tip.empty())
            tip += "\n";
        tip += wxString::Format(_("板子上的值：%s"), app::utf8(*held));
    }
    return tip;
}

wxString ParamConfigFrame::descriptionTip(int row) const {
    return grid->GetCellValue(row, 3);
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

void ParamConfigFrame::OnGridMotion(wxMouseEvent& event) {
    event.Skip();
    wxGridCellCoords cell = grid->XYToCell(grid->CalcUnscrolledPosition(event.GetPosition()));
    wxString tip;
    if (cell.GetCol() == 0 && cell.GetRow() >= 0)
        tip = cellTip(cell.GetRow());
    else if (cell.GetCol() == 3 && cell.GetRow() >= 0)
        tip = descriptionTip(cell.GetRow());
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

void ParamConfigFrame::showNotice(const SettingsNotice& notice) {
    const NoticeText text = noticeText(notice, configdt);
    if (!text.status.empty())
        setStatus(text.status);
    if (!text.message.empty())
        showMessage(text.message);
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
    portLost_.reset();
    session_->linkOpened(Clock::now());
    updateTimer();
}

void ParamConfigFrame::closingSteps() {
    session_->linkClosed(std::exchange(portLost_, std::nullopt));
    updateTimer();
}

void ParamConfigFrame::failedSend(const serial::SerialError& error) {
    closeLink();
    portLost(error.what());
    closingSteps();
    updateUI();
}

void ParamConfigFrame::connectFailed(const std::string& device, const serial::SerialError& error) {
    const wxString text = connectFailureText(device, error);
    setStatus(text);
    showMessage(text);
}

void ParamConfigFrame::portLost(const std::string& message) {
    portLost_ = message;
}

void ParamConfigFrame::receivedText(const std::string& piece) {
    session_->receive(piece, Clock::now());
    updateTimer();
}

void ParamConfigFrame::OnTimer(wxTimerEvent& /*event*/) {
    session_->tick(Clock::now());
    updateTimer();
}

void ParamConfigFrame::updateTimer() {
    const bool busy = session_->busy();
    if (busy && !timer_.IsRunning()) {
        timer_.Start(100);
    } else if (!busy && timer_.IsRunning()) {
        timer_.Stop();
    }
}

// ---- Buttons and cells ----

void ParamConfigFrame::OnRefreshButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    session_->takeCells(valueCells());
    bool replaceEdits = true;
    if (isLinkOpen() && !isWritingConfig() && session_->hasUnwrittenEdits()) {
        replaceEdits = app::askYesNo(
            _("表格中有你输入或导入、还没有写入板子的数值。\n\n要用板子上的数值替换它们吗？\n"
              "是：换成板子上的数值。\n否：保留你的数值（仍读取板子的参数）。"),
            GetTitle(), this);
    }
    session_->refresh(replaceEdits, Clock::now());
    updateTimer();
}

void ParamConfigFrame::OnSelectCell(wxGridEvent& event) {
    session_->selectCell();
    event.Skip();
}

void ParamConfigFrame::OnCellChange(wxGridEvent& event) {
    if (event.GetCol() != 0)
        return;
    const auto row = static_cast<std::size_t>(event.GetRow());
    const ValueCheck check = session_->editCell(
        row, grid->GetCellValue(event.GetRow(), 0).utf8_string(), event.GetString().utf8_string());
    const wxString message = cellCheckText(configdt[row], check);
    if (!message.empty())
        showMessage(message);
}

void ParamConfigFrame::OnWriteButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    session_->takeCells(valueCells());
    session_->write(Clock::now());
    updateTimer();
}

void ParamConfigFrame::OnExportButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    session_->takeCells(valueCells());
    if (!session_->mayExport())
        return;
    app::FileDialogRequest request;
    request.save = true;
    request.message = _("选择你的配置文件");
    request.defaultFile = kSettingsFileName;
    request.wildcard = _("nc file (*nc*)") + "|*nc*";
    if (std::optional<wxString> path = app::chooseFile(this, request))
        session_->exportTo(app::pathFromUtf8(path->utf8_string()));
}

wxString ParamConfigFrame::importFolder() const {
    std::optional<std::filesystem::path> folder =
        importStartFolder(app::documentsFolder(), session_->backupFolder());
    return folder ? app::utf8(app::pathToUtf8(*folder)) : wxString();
}

void ParamConfigFrame::OnInportButton(wxCommandEvent& /*event*/) {
    activateCatalog();
    session_->takeCells(valueCells());
    app::FileDialogRequest request;
    request.save = false;
    request.message = _("选择你的配置文件");
    request.defaultDir = importFolder();
    // What this window writes: exports (*nc*) and the backups of every write (*.txt).
    request.wildcard = _("参数文件和备份 (*nc*, *.txt)") + "|*nc*;*.txt|" + _("参数备份 (*.txt)") +
                       "|*.txt|" + _("导出的参数 (*nc*)") + "|*nc*";
    if (std::optional<wxString> path = app::chooseFile(this, request))
        session_->importFrom(app::pathFromUtf8(path->utf8_string()));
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
