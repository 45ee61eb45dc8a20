#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <optional>

namespace vexlo::app {

/// @brief What one file dialog asks.
struct FileDialogRequest {
    bool save = false;                ///< a save dialog, else an open dialog
    bool askBeforeReplacing = false;  ///< a save dialog asks before it replaces a file
    wxString message;                 ///< caption
    wxString defaultDir;
    wxString defaultFile;
    wxString wildcard;
};

/// @brief What answers file dialogs; tests replace it. Answers the chosen path, or nothing for
/// cancel.
using FileDialogHandler = std::function<std::optional<wxString>(const FileDialogRequest&)>;

/// @brief Replaces the handler; an empty one restores the real modal wxFileDialog.
void setFileDialogHandler(FileDialogHandler handler);
/// @brief Shows a modal file dialog; the chosen path, or nothing when cancelled.
std::optional<wxString> chooseFile(wxWindow* parent, const FileDialogRequest& request);

}  // namespace vexlo::app
