#pragma once

#include <wx/choice.h>

#include <string>
#include <vector>

#include "serial/port_description.h"

namespace vexlo::serial {

/// @brief Whether a port choice offers "no port" as its first item.
enum class NoPortItem { Without, First };

/// @brief Fills a port choice with the ports: each item shows the port and what it is
/// (portItemLabel) and keeps its device name (selectedPort); every port's summary in the
/// tooltip; the first port selected, or the empty first item where there is one.
void fillPortChoice(wxChoice* choice, const std::vector<PortDetails>& ports,
                    NoPortItem noPort = NoPortItem::Without);

/// @brief Fills the choice with the serial port list and what the system says of each port.
void fillPortChoice(wxChoice* choice, NoPortItem noPort = NoPortItem::Without);

/// @brief The device name of the chosen item ("COM5", "/dev/ttyUSB0"); empty when no item or
/// the empty item is chosen.
std::string selectedPort(const wxChoice* choice);

/// @brief The item of the device, or wxNOT_FOUND.
int findPort(const wxChoice* choice, const std::string& device);

/// @brief Chooses the item of the device; false when the choice does not offer it.
bool selectPort(wxChoice* choice, const std::string& device);

}  // namespace vexlo::serial
