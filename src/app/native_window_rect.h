#pragma once

#include <wx/gdicmn.h>
#include <wx/toplevel.h>

namespace vexlo::app {

/// @brief Where a top-level window really is on the screen and how large it is, as the toolkit
/// has it: GTK sizes its own dialogs (a file dialog) without telling wxWidgets, whose rectangle
/// then stays the one it was created with.
wxRect nativeWindowRect(const wxTopLevelWindow& window);

/// @brief Moves and sizes the window through the toolkit itself.
void setNativeWindowRect(wxTopLevelWindow& window, const wxRect& rect);

}  // namespace vexlo::app
