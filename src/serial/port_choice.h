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
/// tooltip; the first port selected, or the empty first item where there is one. Without ports
/// the one item (the empty one where there is one) says that no port was found, and the tooltip
/// tells why this may be.
void fillPortChoice(wxChoice* choice, const std::vector<PortDetails>& ports,
                    NoPortItem noPort = NoPortItem::Without);

/// @brief Fills the choice with the serial port list and what the system says of each port.
void fillPortChoice(wxChoice* choice, NoPortItem noPort = NoPortItem::Without);

/// @brief Fills the choice with the ports as fillPortChoice() does, but keeps its chosen port:
/// chosen still where the ports have it, otherwise kept as an item of its own, marked as not
/// connected, until another is chosen. A choice with no port chosen is filled as new.
void refillPortChoice(wxChoice* choice, std::vector<PortDetails> ports, NoPortItem noPort);

/// @brief The device name of the chosen item ("COM5", "/dev/ttyUSB0"); empty when no item or
/// the empty item is chosen.
std::string selectedPort(const wxChoice* choice);

/// @brief The item of the device, or wxNOT_FOUND.
int findPort(const wxChoice* choice, const std::string& device);

/// @brief Chooses the item of the device; false when the choice does not offer it.
bool selectPort(wxChoice* choice, const std::string& device);

}  // namespace vexlo::serial
