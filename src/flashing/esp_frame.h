#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/tool_frame.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_thread.h"
#include "flashing/single_port_job.h"
#include "flashing/update_choices.h"
#include "serial/port_list_watch.h"

namespace vexlo::flashing {

/// @brief The single-port flashing window: writes a firmware image onto one board's ESP32, or
/// erases its flash, with a live console and a status button driven by a 100 ms poll timer.
///
/// The window shows the job of its record, also one started by an earlier window: the job's
/// state, progress, console text and, when it failed, a plain line on what to do.
class ESPFrame : public app::ToolFrame {
  public:
    ESPFrame() : ESPFrame(SinglePortJob::instance()) {}
    /// @brief A window on the given record of the single-port job.
    explicit ESPFrame(SinglePortJob& job);
    ~ESPFrame() override;

    /// @brief The output sink appends every written text here.
    wxTextCtrl* consoleCtrl() override { return console_ctrl; }
    void OnSelFile(wxCommandEvent& event);
    void OnStartButton(wxCommandEvent& event);
    void OnEraserButton(wxCommandEvent& event);
    /// @brief Left press on the port choice: refill it with the port list, then let it open.
    void refresh_serial_ports(wxMouseEvent& event);
    /// @brief Display refresh: shows the window-level state on the status button.
    void update_picNew();
    /// @brief The flash worker's refresh request.
    void update_picNewPort();

    /// @brief The "save console" button: asks for a file and writes the console's text to it.
    void OnSaveConsole(wxCommandEvent& event);
    /// @brief Writes the console's whole text to the file; an empty text on success, otherwise
    /// the message to show.
    wxString saveConsoleTo(const wxString& path);
    /// @brief Files dropped on the window: the first .bin or .hex file becomes the image.
    void OnDropFiles(wxDropFilesEvent& event);
    /// @brief A click on either update choice: remembered for the next opening.
    void OnUpdateChoice(wxCommandEvent& event);
    /// @brief The folder that holds the vexlo-backups folder; the user's documents folder
    /// unless set otherwise.
    void useDocumentsFolder(std::filesystem::path folder) { documents_ = std::move(folder); }

    int windowState() const { return ESP_FDL_STATE; }
    bool pollTimerRunning() const { return timer_update_picNew.IsRunning(); }
    /// @brief The worker of the latest job, if any.
    const std::shared_ptr<FlashingThread>& latestWorker() const { return flashingThread_; }

    // Controls, children of the background bitmap.
    wxTextCtrl* prjPath = nullptr;
    wxButton* button_selfile = nullptr;
    wxButton* button_start = nullptr;
    wxButton* button_eraser = nullptr;
    wxButton* button_status = nullptr;
    wxStaticText* staticText_SPI = nullptr;
    wxChoice* choice_SPI = nullptr;
    wxStaticText* staticText_FLASH = nullptr;
    wxChoice* choice_FLASH = nullptr;
    wxStaticText* staticText_Com = nullptr;
    wxChoice* choice_Com = nullptr;
    wxStaticText* staticText_BAUD = nullptr;
    wxChoice* choice_BAUD = nullptr;
    wxTextCtrl* console_ctrl = nullptr;
    wxButton* button_saveConsole = nullptr;
    /// @brief The job's progress, 0 to 100; pulses while a job runs without a percentage (erase).
    wxGauge* gauge_progress = nullptr;
    /// @brief Keep the board's settings and WiFi (checked by default), back the board up first,
    /// restart the board when done (checked by default).
    wxCheckBox* checkBox_keepSettings = nullptr;
    wxCheckBox* checkBox_backupFirst = nullptr;
    wxCheckBox* checkBox_restart = nullptr;

  protected:
    /// @brief Title-bar close: asks first while a job runs; then the poll timer stops, a fresh
    /// launcher takes the window's place, and a running job goes on unseen.
    void OnCloseWindow(wxCloseEvent& event) override;

  private:
    /// @brief The update choices as the checkboxes show them.
    UpdateChoices updateChoices() const;
    /// @brief Starts the record's job unless it has no port, its image is no firmware or its
    /// port is busy: steps shared by Start and Erase.
    void startJob(FlashConfig config);
    /// @brief Says why the job does not start; true when it does not.
    bool refuseStart(const FlashConfig& config);
    void showProgress(JobPhase phase, std::optional<int> percent);
    /// @brief Says so when a job runs (the buttons are greyed then); true when one does.
    bool refuseWhileJobRuns();
    /// @brief Watches the record: shows its job as it stands, then its news as it comes.
    void watchJob();
    void showJob(const SinglePortJob::Snapshot& job);
    void appendJobText(const std::string& text);
    void appendAdvice(const FailureAdvice& advice);
    /// @brief A new image in the path field: remembered, and FAIL or FINISH makes way for IDLE.
    void imageChosen(const wxString& path);
    void restoreChoices();
    void rememberChoice(wxChoice* choice, const char* key);
    void showStatus(const wxString& label, const wxColour& background, bool buttonsEnabled);
    void fillPortChoice();

    void pollTick();

    SinglePortJob& job_;
    std::uint64_t watchNumber_ = 0;
    int ESP_FDL_STATE;
    int ESP_FDL_STATE_OLD;
    wxTimer timer_update_picNew;
    FlashConfig configdt;
    std::shared_ptr<FlashingThread> flashingThread_;
    bool gaugePulsing_ = false;
    JobPhase phase_ = JobPhase::Connecting;
    std::filesystem::path documents_;
    serial::PortListWatch portWatch_;
};

}  // namespace vexlo::flashing
