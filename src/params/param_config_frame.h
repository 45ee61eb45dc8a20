#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"
#include "params/settings_write_sequence.h"
#include "serial/serial_link_frame.h"

namespace vexlo::params {

/// @brief The parameter window: reads the board's settings into a grid, checks edits, writes
/// them back one line at a time, and exports and imports them as a settings file.
///
/// Listing and write run on the GUI thread as state machines fed by received text and a timer,
/// so the window stays responsive; one never overlaps the other.
class ParamConfigFrame : public serial::SerialLinkFrame {
  public:
    ParamConfigFrame();
    ~ParamConfigFrame() override;

    /// @brief Copies the catalogue into the grid (row labels and all four columns).
    void refreshGrid();
    /// @brief Repaints the buttons by link state.
    void updateUI() override;

    /// @brief `isGettingConfig`: a settings listing is being collected.
    bool isGettingConfig() const { return listing_.collecting(); }
    /// @brief `isWritingConfig`: a write is under way.
    bool isWritingConfig() const { return writing_ != nullptr; }
    /// @brief `recvString`: the listing text collected so far.
    const std::string& recvString() const { return listing_.recvString(); }

    wxStaticText* staticText_Com1 = nullptr;
    wxButton* button_refresh = nullptr;
    wxButton* button_inport = nullptr;
    wxButton* button_export = nullptr;
    wxButton* button_write = nullptr;
    wxGrid* grid = nullptr;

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
    void OnTimer(wxTimerEvent& event);
    /// @brief Asks first while a write runs: closing stops it half done.
    void OnCloseWindow(wxCloseEvent& event) override;

    void openingSteps() override;
    std::string openingText() const override { return "$$\n"; }
    void closingSteps() override;
    void receivedText(const std::string& piece) override;
    void failedSend(const serial::SerialError& error) override;

    /// @brief `dealRecvString`: takes the end of a listing.
    void dealRecvString(const ListingOutcome& outcome);
    /// @brief Sends the listing request and starts collecting.
    void requestListing();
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
    /// The keys of the board's latest complete listing on this connection, if one named any
    /// setting of the catalogue: a write sends only these.
    std::optional<std::set<std::string>> boardKeys_;
    std::unique_ptr<SettingsWriteSequence> writing_;
    /// The settings the running write leaves out because the board does not have them.
    std::vector<std::string> notOnBoard_;
    bool cell_changing = false;
    wxTimer timer_;
};

}  // namespace vexlo::params
