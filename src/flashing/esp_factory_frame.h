#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/tool_frame.h"
#include "flashing/lane_progress_bar.h"
#include "flashing/lane_widgets.h"
#include "flashing/production_lanes.h"
#include "flashing/production_log.h"
#include "flashing/production_station.h"
#include "serial/port_list_watch.h"

namespace vexlo::flashing {

/// @brief The production window: four boards at once, one per lane, each burned to a 3.3 V
/// flash voltage and then written with the chosen image, once per Start or, with "Automatic",
/// board after board until Stop. Every lane run that ends goes to the production log; the
/// counts count boards. The lanes themselves run in a ProductionStation; this window shows them.
class ESPFactoryFrame : public app::ToolFrame {
  public:
    /// @brief The log file: by default in the user's documents (or home) folder.
    explicit ESPFactoryFrame(std::filesystem::path logPath = defaultLogFile());
    ~ESPFactoryFrame() override;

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
    /// @brief Start: every lane with a port burns, then writes its board (once, or board after
    /// board when Automatic is ticked); while an automatic loop runs, the button stops it.
    void OnStartButton_BW(wxCommandEvent& event);
    /// @brief The eFuse check: every lane's fuses read; those not burned are burned only after
    /// a question that names their lanes.
    void OnBurnButton(wxCommandEvent& event);
    /// @brief The lane refresh: every lane shown as it stands, the action buttons enabled when
    /// no lane is writing.
    void update_picNewPort();

    int laneState(int lane) const { return lanes_.state(lane); }
    int lastShownState(int lane) const { return lanes_.lastShown(lane); }
    int windowState() const { return lanes_.windowState; }
    bool writeAfterBurn() const { return lanes_.writeAfterBurn; }
    /// @brief Lanes whose eFuses are done and whose write has not begun yet.
    int pendingWrites() const;
    /// @brief Whether an automatic loop runs.
    bool automaticRunning() const { return loopRunning_; }
    const std::filesystem::path& logFile() const { return station_->logFile(); }
    int boardsPassed() const { return station_->tally().passed; }
    int boardsFailed() const { return station_->tally().failed; }
    ProductionStation& station() { return *station_; }

    wxChoice* laneChoice(int lane) const { return laneWidgets(lane).choice; }
    wxButton* laneStatus(int lane) const { return laneWidgets(lane).status; }
    LaneProgressBar* laneGauge(int lane) const { return laneWidgets(lane).bar; }
    wxTextCtrl* laneConsole(int lane) const { return laneWidgets(lane).console; }
    wxStaticText* laneCounts(int lane) const { return laneWidgets(lane).counts; }

    // Common controls, children of the background bitmap.
    wxTextCtrl* prjPath = nullptr;
    wxButton* button_selfile = nullptr;
    wxButton* button_refreshPort = nullptr;
    wxButton* button_start = nullptr;
    wxButton* button_eraser = nullptr;
    wxButton* button_burn = nullptr;
    /// @brief "Automatic": Start runs board after board until stopped.
    wxCheckBox* checkBox_auto = nullptr;
    wxChoice* choice_SPI = nullptr;
    wxStaticText* staticText_SPI = nullptr;
    wxChoice* choice_FLASH = nullptr;
    wxStaticText* staticText_FLASH = nullptr;
    wxChoice* choice_BAUD = nullptr;
    wxStaticText* staticText_BAUD = nullptr;

    // Lane controls.
    wxChoice *choice_Com1 = nullptr, *choice_Com2 = nullptr, *choice_Com3 = nullptr,
             *choice_Com4 = nullptr;
    wxButton *button_status1 = nullptr, *button_status2 = nullptr, *button_status3 = nullptr,
             *button_status4 = nullptr;
    LaneProgressBar *gauge1 = nullptr, *gauge2 = nullptr, *gauge3 = nullptr, *gauge4 = nullptr;
    wxTextCtrl *console_ctrl1 = nullptr, *console_ctrl2 = nullptr, *console_ctrl3 = nullptr,
               *console_ctrl4 = nullptr;

    /// @brief The station's counts: boards passed and failed, boards per hour, median time.
    wxStaticText* staticText_counts = nullptr;
    /// @brief Where the production log is written.
    wxStaticText* staticText_log = nullptr;

  protected:
    /// @brief Asks first while lanes run; then stops them (lanes at work finish their board
    /// unseen) and destroys the window alone (no launcher).
    void OnCloseWindow(wxCloseEvent& event) override;

  private:
    const LaneWidgets& laneWidgets(int lane) const;
    LaneWidgets& laneWidgets(int lane);
    std::string lanePort(int lane) const;
    /// @brief Some lane has a port; says so when none has.
    bool anyLanePort() const;
    /// @brief Before a Start: confirmed once per window that burning is for good.
    bool burnConfirmed();
    bool imageChosen() const;
    /// @brief The image can start the boards; says why not in a message and the lanes.
    bool imageBoots();
    /// @brief Starts the task on every lane with a port (each port in one lane only); answers
    /// the lanes started.
    std::vector<int> startLanes(const LaneSettings& settings, const WriteSettings& write,
                                const std::set<int>& only = {});
    void showButtons();
    void onRoutedText(int lane, const std::string& text);
    void onLaneChanged(int lane, const LaneStatus& status);
    void onRunLogged(const ProductionLogEntry& entry, const LogWrite& written);
    void onLaneEnded(int lane);
    /// @brief The eFuse check's lanes have all ended: burn those not burned, if the user agrees.
    void finishFuseCheck();
    void appendToLane(int lane, const wxString& text) { laneWidgets(lane).append(text); }
    void showCounts();
    void rememberChoices() const;
    void restoreChoices();

    ProductionLanes lanes_;
    std::shared_ptr<ProductionStation> station_;
    std::array<std::unique_ptr<LaneWidgets>, ProductionLanes::kLanes> laneWidgets_;
    std::set<int> fuseCheck_;  ///< lanes of an eFuse check still running
    bool burnConfirmed_ = false;
    bool loopRunning_ = false;
    bool stopping_ = false;
    serial::PortListWatch portWatch_;
};

}  // namespace vexlo::flashing
