#pragma once

#include <wx/button.h>

#include <functional>

#include "app/tool_frame.h"

namespace vexlo::app {

/// @brief The launcher: six buttons, each opening one tool window in its place.
class MainFrame : public ToolFrame {
  public:
    MainFrame();

    wxButton* button1 = nullptr;  ///< flashing
    wxButton* button2 = nullptr;  ///< bounds tool
    wxButton* button5 = nullptr;  ///< WiFi
    wxButton* button6 = nullptr;  ///< parameters
    wxButton* button3 = nullptr;  ///< language
    wxButton* button4 = nullptr;  ///< About

  private:
    void ChangeESPPanel(wxCommandEvent& event);
    void ChangeNCPanel(wxCommandEvent& event);
    void ChangeWiFiPanel(wxCommandEvent& event);
    void ChangeParamPanel(wxCommandEvent& event);
    void ChangeLanPanel(wxCommandEvent& event);
    void ChangeAboutPanel(wxCommandEvent& event);

    /// @brief Builds the chosen window, shows it, destroys the launcher; a window that cannot be
    /// built leaves the launcher open with a message.
    void switchTo(const std::function<wxFrame*()>& build);
};

}  // namespace vexlo::app
