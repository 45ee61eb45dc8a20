#pragma once

#include <wx/button.h>
#include <wx/stattext.h>

#include <string>

#include "app/tool_frame.h"

namespace vexlo::app {

/// @brief The About window: what the tools are for, and a link to the bundled documentation.
class AboutFrame : public ToolFrame {
  public:
    AboutFrame();

    /// @brief The documentation page that the link text names, as a file address.
    static std::string documentationAddress();

    wxStaticText* aboutText = nullptr;
    wxStaticText* aboutText2 = nullptr;
    wxStaticText* versionText = nullptr;  ///< the release of the toolbox
    wxButton* button = nullptr;

  private:
    void openLink(wxMouseEvent& event);
    void OnConfirm(wxCommandEvent& event);
};

}  // namespace vexlo::app
