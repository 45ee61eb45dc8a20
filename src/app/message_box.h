#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

namespace vexlo::app {

/// @brief What shows a message box; tests replace it to read messages without a modal loop.
using MessageBoxHandler =
    std::function<void(const wxString& text, const wxString& caption, wxWindow* parent)>;

/// @brief Replaces the handler; an empty one restores the modal wxMessageBox with an OK button.
void setMessageBoxHandler(MessageBoxHandler handler);
/// @brief Shows a modal message box with an OK button (or hands it to the handler).
void showMessageBox(const wxString& text, const wxString& caption, wxWindow* parent);

}  // namespace vexlo::app
