#pragma once

#include <wx/choice.h>

#include <vector>

#include "serial/port_description.h"

namespace vexlo::serial {

/// @brief Fills a port choice with the ports: the device names as its items (what is opened and
/// stored), the first one selected, every port's description in its tooltip, and a drop-down
/// list as wide as its longest item where the toolkit allows a list wider than the control.
void fillPortChoice(wxChoice* choice, const std::vector<PortDetails>& ports);

/// @brief Gives a choice that already lists the ports their descriptions: the tooltip, and the
/// drop-down list's width and shortening as fillPortChoice() sets them.
void showPortDescriptions(wxChoice* choice, const std::vector<PortDetails>& ports);

/// @brief Fills the choice with the serial port list and what the system says of each port.
void fillPortChoice(wxChoice* choice);

}  // namespace vexlo::serial
