#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "params/settings_catalogue.h"
#include "params/settings_grid.h"
#include "params/settings_session.h"
#include "serial/serial_link_frame.h"

namespace vexlo::params {

/// @brief The parameter window: shows a SettingsSession (the board's settings in a grid, the
/// marks of edited values, a status line) and forwards the link, the edits and the buttons to it.
class ParamConfigFrame : public serial::SerialLinkFrame {
  public:
    using CellMark = params::CellMark;

    explicit ParamConfigFrame(std::filesystem::path backupFolder = defaultBackupFolder());
    ~ParamConfigFrame() override;

    /// @brief Where backups go: "vexlo-backups" in the user's documents (or home) folder.
    static std::filesystem::path defaultBackupFolder();

    /// @brief Copies the catalogue into the grid (row labels and all four columns); settings the
    /// board does not have are shown so.
    void refreshGrid();
    /// @brief Repaints the buttons by link state.
    void updateUI() override;

    /// @brief `isGettingConfig`: a settings listing is being collected.
    bool isGettingConfig() const { return session_->isGettingConfig(); }
    /// @brief `isWritingConfig`: a write is under way (its backup listing included).
    bool isWritingConfig() const { return session_->isWritingConfig(); }
    /// @brief `recvString`: the listing text collected so far.
    const std::string& recvString() const { return session_->recvString(); }

    wxStaticText* staticText_Com1 = nullptr;
    wxButton* button_refresh = nullptr;
    wxButton* button_inport = nullptr;
    wxButton* button_export = nullptr;
    wxButton* button_write = nullptr;
    SettingsGrid* grid = nullptr;
    wxStaticText* staticText_Status = nullptr;

    /// @brief The status line's whole text.
    const wxString& statusText() const { return status_; }
    /// @brief The mark of a value cell, as its colours show it.
    CellMark cellMark(int row) const;
    /// @brief The tooltip of a value cell: the board's value, and what is allowed for a marked
    /// import; empty for an unmarked cell.
    wxString cellTip(int row) const;
    /// @brief The tooltip of a description cell: its whole text.
    wxString descriptionTip(int row) const;
    /// @brief The file the latest backup was written to (empty before the first).
    const std::filesystem::path& lastBackup() const { return session_->lastBackup(); }
    /// @brief The folder an import dialog opens in.
    wxString importFolder() const;

  private:
    std::unique_ptr<SettingsSession> session_;

  public:
    /// @brief The settings as last read, written or imported (the session's).
    SettingsCatalogue& configdt;
    wxArrayString colTitles;

  private:
    void OnRefreshButton(wxCommandEvent& event);
    void OnWriteButton(wxCommandEvent& event);
    void OnExportButton(wxCommandEvent& event);
    void OnInportButton(wxCommandEvent& event);
    void OnCellChange(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnGridMotion(wxMouseEvent& event);
    /// @brief Asks first while a write runs: closing stops it half done.
    void OnCloseWindow(wxCloseEvent& event) override;

    void openingSteps() override;
    std::string openingText() const override { return "$$\n"; }
    void closingSteps() override;
    void receivedText(const std::string& piece) override;
    void failedSend(const serial::SerialError& error) override;
    void connectFailed(const std::string& device, const serial::SerialError& error) override;
    void portLost(const std::string& message) override;

    /// @brief Shows a notice of the session on the status line and in a message box.
    void showNotice(const SettingsNotice& notice);
    /// @brief Shows the session's value cells, their presence and their marks.
    void showCells();
    void markRow(int row);
    /// @brief The texts of the value cells, in row order.
    std::vector<std::string> valueCells() const;
    void setStatus(const wxString& text);
    void updateTimer();

    void buildControls();
    void buildGrid();

    /// Why the port failed while connected, when it did.
    std::optional<std::string> portLost_;
    wxString status_;
    wxTimer timer_;
};

}  // namespace vexlo::params
