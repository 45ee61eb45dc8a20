#pragma once

#include <wx/string.h>

#include "serial/no_port_hint.h"

namespace vexlo::serial {

/// @brief The hint as the user reads it: why no port shows and what to do, one paragraph per
/// piece of advice, in the interface language.
wxString noPortHintText(const NoPortHint& hint);

/// @brief The hint for this system as it is now.
wxString noPortHintText();

/// @brief The item a port choice shows while it has no port to offer.
wxString noPortItemLabel();

}  // namespace vexlo::serial
