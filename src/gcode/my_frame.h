#pragma once

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stop_token>
#include <string>
#include <thread>

#include "app/tool_frame.h"
#include "gcode/bounds_scan.h"
#include "gcode/job_picture_panel.h"
#include "gcode/working_copy_file.h"

namespace vexlo::gcode {

/// @brief The bounds tool: scans a G-code file on a worker thread for the extent of its X and Y
/// moves and exports a copy headed by the bounds line.
class MyFrame : public app::ToolFrame {
  public:
    MyFrame();
    ~MyFrame() override;

    /// @brief Chooses the source file.
    void OnSelFile(wxCommandEvent& event);
    /// @brief Starts the scan of the chosen file on the worker thread.
    void OnReadBtn(wxCommandEvent& event);
    /// @brief Writes the bounds line and the working copy to a file the user names.
    void OnExport(wxCommandEvent& event);

    /// @brief A scan runs (its final report has not reached the window yet).
    bool scanning() const { return scanning_; }
    /// @brief Where this window keeps its working copy.
    const std::filesystem::path& workingCopyPath() const { return workingCopy_.path(); }

    wxTextCtrl* prjPath = nullptr;
    wxButton* button_selfile = nullptr;
    wxBitmapButton* button_change = nullptr;
    wxBitmapButton* button_export = nullptr;
    wxStaticText* changetext = nullptr;
    wxStaticText* boundstext = nullptr;
    /// @brief The picture of the last scanned job, right of the controls; hidden while none.
    JobPicturePanel* picture = nullptr;

    bool fileHasBounds = false;
    std::string boundsContent;  ///< the bounds line with its line end; empty when none

  protected:
    void OnCloseWindow(wxCloseEvent& event) override;

  private:
    /// @brief The scan, on the worker thread: reports every change to the window by posting.
    void OnRead(const std::string& path, std::stop_token stop);
    /// @brief The final report of a scan, on the GUI thread.
    void scanEnded(const ScanResult& result, const std::string& path);
    /// @brief Asks a running worker to stop and waits for it.
    void stopWorker();
    /// @brief Shows the text in the status label, wrapped to the label's width.
    void setStatusText(const wxString& text);
    /// @brief Shows the job's picture, the window grown to hold it; or hides it, the window back
    /// to its own size.
    void showPicture(const ScanResult* result);

    std::jthread worker_;
    bool scanning_ = false;
    WorkingCopyFile workingCopy_;
    std::uint64_t scannedLines_ = 0;
};

}  // namespace vexlo::gcode
