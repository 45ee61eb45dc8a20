#pragma once

#include <optional>

namespace vexlo::flashing {

/// @brief How a production lane's status button shows a lane state code.
struct LaneLook {
    const char* label;       ///< translatable source text
    const char* background;  ///< colour, "#rrggbb"
};

/// @brief The look of a lane state code; nothing for a code the status button does not show
/// (the button then keeps its look).
std::optional<LaneLook> laneLook(int code);

}  // namespace vexlo::flashing
