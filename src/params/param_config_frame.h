#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"
#include "params/settings_file.h"
#include "params/settings_write_sequence.h"
#include "params/value_check.h"
#include "params/write_plan.h"
#include "serial/serial_link_frame.h"

namespace vexlo::params {

/// @brief The parameter window: reads the board's settings into a grid, checks edits, writes
/// them back one line at a time, and exports and imports them as a settings file.
///
/// Values are unknown (empty) until the board lists them or the user types or imports them;
/// settings the board's listing lacks are shown as not on this board. Export and write take
/// only known values of settings the board has. A write first reads the board's settings afresh
/// and saves them as a backup settings file; only then, and only the values that differ from
/// the board's, are written. Cells whose value differs from the board's are marked until a
/// write or a new listing.
///
/// Listing and write run on the GUI thread as state machines fed by received text and a timer,
/// so the window stays responsive; one never overlaps the other.
class ParamConfigFrame : public serial::SerialLinkFrame {
  public:
    /// @brief How a value cell is marked.
    enum class CellMark {
        None,
        Changed,  ///< differs from the board's value
        Invalid,  ///< an imported value its row does not allow
        Absent,   ///< the board's listing does not have this setting
    };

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
    bool isGettingConfig() const { return listing_.collecting(); }
    /// @brief `isWritingConfig`: a write is under way (its backup listing included).
    bool isWritingConfig() const { return writing_ != nullptr || pendingWrite_.has_value(); }
    /// @brief `recvString`: the listing text collected so far.
    const std::string& recvString() const { return listing_.recvString(); }

    wxStaticText* staticText_Com1 = nullptr;
    wxButton* button_refresh = nullptr;
    wxButton* button_inport = nullptr;
    wxButton* button_export = nullptr;
    wxButton* button_write = nullptr;
    wxGrid* grid = nullptr;
    wxStaticText* staticText_Status = nullptr;

    /// @brief The status line's whole text.
    const wxString& statusText() const { return status_; }
    /// @brief The mark of a value cell, as its colours show it.
    CellMark cellMark(int row) const;
    /// @brief The tooltip of a value cell: the board's value, and what is allowed for a marked
    /// import; empty for an unmarked cell.
    wxString cellTip(int row) const;
    /// @brief The file the latest backup was written to (empty before the first).
    const std::filesystem::path& lastBackup() const { return lastBackup_; }

    /// @brief The settings as last read, written or imported.
    SettingsCatalogue configdt;
    wxArrayString colTitles;

  private:
    void OnRefreshButton(wxCommandEvent& event);
    void OnWriteButton(wxCommandEvent& event);
    void OnExportButton(wxCommandEvent& event);
    void OnInportButton(wxCommandEvent& event);
    void OnCellChange(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);
    /// @brief The cell check: a refused value is reported and the cell's previous text restored.
    void checkCell(int row, const wxString& previous);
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

    /// @brief `dealRecvString`: takes the end of a listing.
    void dealRecvString(const ListingOutcome& outcome);
    /// @brief Takes a complete listing as the board's values; answers how many settings of the
    /// catalogue it named. Replacing edits, every cell shows the board's value; otherwise values
    /// the user typed or imported stay (and are marked where they differ).
    std::size_t takeListing(const std::vector<SettingAssignment>& listed, bool replaceEdits);
    /// @brief The status line after a listing the window took.
    void reportListing(std::size_t named);
    /// @brief Whether the board's latest listing lacks the row's setting.
    bool isAbsent(int row) const;
    /// @brief Shows a row as not on this board, or makes a row that was so editable again.
    void showPresence(int row);
    /// @brief The texts of the value cells, in row order.
    std::vector<std::string> valueCells() const;
    const BoardValues* board() const { return boardValues_ ? &*boardValues_ : nullptr; }
    /// @brief The message for a value that a write's check refused.
    wxString writeRefusal(const SettingRow& row, ValueCheck check) const;
    /// @brief Sends the listing request and starts collecting.
    void requestListing();
    /// @brief The backup listing has ended: saves the backup and starts writing the changes.
    void continueWrite(const ListingOutcome& outcome);
    /// @brief Ends a write that sent nothing, saying why.
    void refuseWrite(const wxString& reason);
    /// @brief Saves the listed settings as a backup file; the reason when that fails.
    std::optional<wxString> saveBackup(const BoardValues& board);
    /// @brief One line of a settings file for a catalogue row, in the file's encoding.
    SettingsFileLine fileLine(std::size_t index, const wxString& value) const;
    /// @brief Repaints the marks of every value cell (or of one).
    void markCells();
    void markRow(int row);
    void setStatus(const wxString& text);
    /// @brief Sends a line of the write, if there is one.
    void sendWriteLine(const std::optional<std::string>& line);
    /// @brief Ends a finished write: the catalogue takes what the board accepted; the message.
    void finishWrite(const wxString& cause = wxString());
    /// @brief Stops a running listing and write because the link closed.
    void linkClosed();
    void updateTimer();

    void buildControls();
    void buildGrid();

    ListingParser listing_;
    /// What the board's latest complete listing held, if it named any setting of the catalogue.
    std::optional<BoardValues> boardValues_;
    /// The checked values of a write whose backup listing is under way.
    std::optional<std::vector<SettingAssignment>> pendingWrite_;
    std::unique_ptr<SettingsWriteSequence> writing_;
    std::filesystem::path backupFolder_;
    std::filesystem::path lastBackup_;
    /// Rows whose imported value its row does not allow: marked while the value stays so.
    std::set<int> importFlagged_;
    /// Why the port failed while connected, when it did.
    std::optional<wxString> portLost_;
    wxString status_;
    /// The settings the running write leaves out because the board does not have them.
    std::vector<std::string> notOnBoard_;
    /// Rows whose cell holds a value the user typed, or whose value the user imported: a
    /// listing that comes with a connect or a write keeps them; Refresh replaces them.
    std::set<int> typedRows_;
    std::set<int> importedRows_;
    /// The listing under way was asked for by Refresh: it replaces the user's values.
    bool listingReplacesEdits_ = false;
    bool cell_changing = false;
    wxTimer timer_;
};

}  // namespace vexlo::params
