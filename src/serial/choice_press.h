#pragma once

#include <wx/choice.h>

namespace vexlo::serial {

/// @brief Makes a left press on the choice reach its wxEVT_LEFT_DOWN handlers before its list
/// opens. Windows does this by itself; GTK's combo box keeps the press to itself, so there the
/// press is forwarded from the combo box's own button. A handler that does not skip the press
/// keeps the list closed. Forwarding a choice again changes nothing.
void forwardChoicePress(wxChoice* choice);

}  // namespace vexlo::serial
