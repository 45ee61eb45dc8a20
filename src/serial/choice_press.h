#pragma once

#include <wx/choice.h>

namespace vexlo::serial {

/// @brief Makes a left press on the choice reach its wxEVT_LEFT_DOWN handlers before its list
/// opens. Windows does this by itself; GTK's combo box keeps the press to itself, so there the
/// press is forwarded from the combo box's own button.
void forwardChoicePress(wxChoice* choice);

}  // namespace vexlo::serial
