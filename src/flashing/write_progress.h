#pragma once

#include <optional>
#include <string_view>

namespace vexlo::flashing {

/// @brief The percentage of a chip tool progress text ("Writing at 0x00010000... (45 %)"): the
/// whole number between the text's first "(" and its first "%)", blanks around it ignored.
/// Nothing when the text lacks "Writing at", either mark, or a whole number between them.
std::optional<int> writingPercent(std::string_view text);

}  // namespace vexlo::flashing
