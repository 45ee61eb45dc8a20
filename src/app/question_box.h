#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <functional>

namespace vexlo::app {

/// @brief What asks a yes/no question; tests replace it to answer without a modal loop.
using QuestionHandler =
    std::function<bool(const wxString& text, const wxString& caption, wxWindow* parent)>;

/// @brief Replaces the handler; an empty one restores the modal question box.
void setQuestionHandler(QuestionHandler handler);
/// @brief Asks a question with Yes and No buttons (No the default); true for Yes.
bool askYesNo(const wxString& text, const wxString& caption, wxWindow* parent);

}  // namespace vexlo::app
