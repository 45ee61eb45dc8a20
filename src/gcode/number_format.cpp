#include "gcode/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vexlo::gcode {

std::string formatNumber(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    char text[64];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (error != std::errc())
        return "0.0";
    std::string_view scientific(text, static_cast<std::size_t>(end - text));

    // scientific is "[-]d[.ddd]e±XX": the shortest digits and their exponent.
    std::size_t e = scientific.find('e');
    int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    if (exponent < -4 || exponent >= 16)
        return std::string(scientific);

    std::string_view mantissa = scientific.substr(0, e);
    std::string result;
    if (!mantissa.empty() && mantissa.front() == '-') {
        result.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    if (exponent < 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-exponent - 1), '0');
        result += digits;
        return result;
    }
    auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        result += digits;
        result.append(whole - digits.size(), '0');
        result += ".0";
    } else {
        result += digits.substr(0, whole);
        result += '.';
        result += digits.substr(whole);
    }
    return result;
}

std::string formatExtreme(const std::optional<double>& value) {
    return value ? formatNumber(*value) : std::string("0");
}

std::string formatPercent(std::uint64_t index, std::uint64_t count) {
    if (count == 0)
        return "0";
    // Rounded down: 100 only once all is done. Divided first where index * 100 could overflow.
    std::uint64_t percent =
        index <= UINT64_MAX / 100 ? index * 100 / count : index / (count / 100 + 1);
    return std::to_string(std::min<std::uint64_t>(percent, 100));
}

std::string progressLabel(std::string_view prefix, std::uint64_t index, std::uint64_t count) {
    std::string label(prefix);
    label += formatPercent(index, count);
    label += "%...";
    return label;
}

}  // namespace vexlo::gcode
