#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tool_frame.h"
#include "flashing/flashing_owner.h"
#include "flashing/production_lanes.h"
#include "flashing/production_log.h"
#include "serial/port_list_watch.h"

namespace vexlo::flashing {

/// @brief The production window: four boards at once, one per lane, each burned to a 3.3 V
/// flash voltage and then written with the chosen image; every ended lane run goes to the
/// production log.
class ESPFactoryFrame : public app::ToolFrame {
  public:
    /// @brief The log file: by default in the user's documents (or home) folder.
    explicit ESPFactoryFrame(std::filesystem::path logPath = defaultLogFile());

    /// @brief The production log's place in the user's documents or home folder.
    static std::filesystem::path defaultLogFile();

    /// @brief Always "zh_CN": this window never reads the language file.
    static std::string getLanguage() { return "zh_CN"; }
    /// @brief The serial port list every port choice shows.
    static std::vector<std::string> _get_serial_ports();

    std::function<void(const std::string&)> laneRouting() override;

    void OnSelFile(wxCommandEvent& event);
    void On_button_refreshPort(wxCommandEvent& event);
    /// @brief Left press on lane 1's port choice: its items anew, the first one selected.
    void refresh_serial_ports(wxMouseEvent& event);
    void OnStartButton_BW(wxCommandEvent& event);
    void OnBurnButton(wxCommandEvent& event);
    /// @brief Starts the eFuse step on every lane with a port.
    void OnBurnButton_();
    /// @brief Starts one lane's eFuse job, unless the lane or its port is busy.
    void OnBurnButton2(const std::string& port, int num);
    /// @brief A delayed write of the lane has run out.
    void OnWriteAfterBurn(int num, int efuseJob);
    /// @brief Starts one lane's flash job, unless its port is busy.
    void OnStartButtonPort(const std::string& port, int num);
    /// @brief A text routed to the lane: burn texts, and the delayed write they arm.
    void updateBurn(const std::string& text, int num);
    /// @brief Marks the lane downloading and refreshes the lanes.
    void updateWrite(int num);
    /// @brief Shows a lane state code on a status button (nothing when it is already shown).
    void update_pic(int status, int old_status, wxButton* btn);
    /// @brief The lane refresh: every lane's code shown, the action buttons enabled when no
    /// lane is shown downloading.
    void update_picNewPort();

    int laneState(int lane) const { return lanes_.state(lane); }
    int lastShownState(int lane) const { return lanes_.lastShown(lane); }
    int windowState() const { return lanes_.windowState; }
    bool writeAfterBurn() const { return lanes_.writeAfterBurn; }
    /// @brief Delayed writes armed and not yet run out.
    int pendingWrites() const;
    const std::filesystem::path& logFile() const { return log_.file(); }
    int boardsPassed() const { return lanes_.passed(); }
    int boardsFailed() const { return lanes_.failed(); }

    wxChoice* laneChoice(int lane) const { return laneControls(lane).choice; }
    wxButton* laneStatus(int lane) const { return laneControls(lane).status; }
    wxGauge* laneGauge(int lane) const { return laneControls(lane).gauge; }
    wxTextCtrl* laneConsole(int lane) const { return laneControls(lane).console; }

    // Common controls, children of the background bitmap.
    wxTextCtrl* prjPath = nullptr;
    wxButton* button_selfile = nullptr;
    wxButton* button_refreshPort = nullptr;
    wxButton* button_start = nullptr;
    wxButton* button_eraser = nullptr;
    wxButton* button_burn = nullptr;
    wxChoice* choice_SPI = nullptr;
    wxStaticText* staticText_SPI = nullptr;
    wxChoice* choice_FLASH = nullptr;
    wxStaticText* staticText_FLASH = nullptr;
    wxChoice* choice_BAUD = nullptr;
    wxStaticText* staticText_BAUD = nullptr;

    // Lane controls.
    wxChoice *choice_Com1 = nullptr, *choice_Com2 = nullptr, *choice_Com3 = nullptr,
             *choice_Com4 = nullptr;
    wxStaticText *staticText_Com1 = nullptr, *staticText_Com2 = nullptr, *staticText_Com3 = nullptr,
                 *staticText_Com4 = nullptr;
    wxButton *button_status1 = nullptr, *button_status2 = nullptr, *button_status3 = nullptr,
             *button_status4 = nullptr;
    wxGauge *gauge1 = nullptr, *gauge2 = nullptr, *gauge3 = nullptr, *gauge4 = nullptr;
    wxTextCtrl *console_ctrl1 = nullptr, *console_ctrl2 = nullptr, *console_ctrl3 = nullptr,
               *console_ctrl4 = nullptr;

    /// @brief The boards passed and failed since the window opened.
    wxStaticText* staticText_counts = nullptr;
    /// @brief Where the production log is written.
    wxStaticText* staticText_log = nullptr;

  protected:
    /// @brief Asks first while jobs run or writes wait; then destroys the window alone (no
    /// launcher), and pending delayed writes are dropped.
    void OnCloseWindow(wxCloseEvent& event) override;

  private:
    class DelayedWrite;
    struct LaneControls {
        wxChoice* choice;
        wxStaticText* label;
        wxButton* status;
        wxGauge* gauge;
        wxTextCtrl* console;
    };

    LaneControls laneControls(int lane) const;
    void createLane(int lane, wxPoint choiceAt, wxPoint labelAt, wxPoint statusAt, wxPoint gaugeAt,
                    wxPoint consoleAt);
    std::string lanePort(int lane) const;
    /// @brief Before a burn: some lane has a port, and the burn is confirmed (asked once).
    bool readyToBurn();
    bool imageChosen() const;
    void enableActions(bool enable);
    void appendToLane(int lane, const wxString& text);
    void onRoutedText(int lane, const std::string& text);
    void onWorkerLaneState(int lane, int state);
    void armDelayedWrite(int lane, int efuseJob);
    /// @brief Steps of a write that runs: buttons disabled, gauge 0, the flash job on the
    /// lane's port now (or the lane marked without a port).
    void startWrite(int num);
    void delayedWriteRanOut(DelayedWrite* timer);
    /// @brief Writes the ended run to the log and the counts.
    void recordRun(const ProductionLogEntry& entry);
    void showCounts();
    FlashingOwner makeOwner();

    ProductionLanes lanes_;
    ProductionLog log_;
    std::vector<std::unique_ptr<DelayedWrite>> delayedWrites_;
    bool burnConfirmed_ = false;
    serial::PortListWatch portWatch_;
};

}  // namespace vexlo::flashing
