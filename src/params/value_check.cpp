#include "params/value_check.h"

#include <charconv>
#include <cmath>

namespace vexlo::params {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<double> readNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a minus but not a plus; it must not take "+-5" either.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

ValueCheck checkValue(const SettingRow& row, std::string_view text) {
    if (text.empty())
        return ValueCheck::Empty;
    if (row.kind == SettingKind::Bool) {
        return text == "0" || text == "1" ? ValueCheck::Ok : ValueCheck::NotZeroOrOne;
    }
    std::optional<double> number = readNumber(text);
    if (!number || std::isnan(*number))
        return ValueCheck::NotANumber;
    if (*number < row.minimum || (row.minimumExcluded && *number == row.minimum))
        return ValueCheck::BelowMinimum;
    if (*number > row.maximum)
        return ValueCheck::AboveMaximum;
    if (row.whole && *number != std::floor(*number))
        return ValueCheck::NotWhole;
    return ValueCheck::Ok;
}

std::string boundText(double bound) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, bound, std::chars_format::fixed);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

}  // namespace vexlo::params
