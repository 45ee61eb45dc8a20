#pragma once

#include <wx/button.h>

#include <string>

#include "app/tool_frame.h"

namespace vexlo::app {

/// @brief The language window: Chinese or English, stored in the language file on close.
class LanFrame : public ToolFrame {
  public:
    LanFrame();

    const std::string& selectLan() const { return selectLan_; }

    wxButton* button = nullptr;   ///< "中文"
    wxButton* button2 = nullptr;  ///< "English"
    wxButton* button3 = nullptr;  ///< confirm

  protected:
    void OnCloseWindow(wxCloseEvent& event) override;

  private:
    void OnChinese(wxCommandEvent& event);
    void OnEnglish(wxCommandEvent& event);
    void OnConfirm(wxCommandEvent& event);
    void changeBtn();
    /// @brief Stores the selection; tells the user when it could not.
    void changelanguage();
    void closeWindow();

    std::string selectLan_;
};

}  // namespace vexlo::app
