/*
 * Reads one piece of progress text by searching a view, without allocating, and turns what does
 * not fit into an empty result.
 */
#include "flashing/write_progress.h"

#include <charconv>

namespace vexlo::flashing {

std::optional<int> writingPercent(std::string_view text) {
    if (text.find("Writing at") == std::string_view::npos)
        return std::nullopt;
    const std::size_t open = text.find('(');
    const std::size_t close = text.find("%)");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    // For "(45 %)" this takes "45 ", which the trimming below leaves as "45".
    std::string_view number = text.substr(open + 1, close - open - 1);
    while (!number.empty() && number.front() == ' ')
        number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ')
        number.remove_suffix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character it cannot use without reporting an error, so only
    // the comparison of end rejects "45.5".
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

}  // namespace vexlo::flashing
