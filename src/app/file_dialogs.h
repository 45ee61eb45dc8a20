#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/toplevel.h>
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
/// @brief The work area of the screen the window is on (the first screen's without a window).
wxRect screenAreaOf(const wxWindow* window);

/// @brief The window's rectangle made to fit the area: shrunk to it where larger, then moved
/// into it.
wxRect fittedInto(const wxRect& window, const wxRect& area);

/// @brief Keeps a dialog within the work area of its parent's screen, whatever size the toolkit
/// gives it (GTK sizes a file dialog by its font, taller than a 768-pixel screen).
void keepWithinScreen(wxTopLevelWindow& dialog, const wxWindow* parent);

/// @brief Shows a modal file dialog, kept within the screen; the chosen path, or nothing when
/// cancelled.
std::optional<wxString> chooseFile(wxWindow* parent, const FileDialogRequest& request);

}  // namespace vexlo::app
