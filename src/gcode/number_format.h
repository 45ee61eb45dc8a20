#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::gcode {

/// @brief A double in the shortest text that reads back as the same double: at least one digit
/// after the point (10.0, -2.5), exponent form below 0.0001 and from 1e16 up (1e-05, 1.5e+16).
std::string formatNumber(double value);

/// @brief An extreme of the bounds: "0" while no coordinate has changed it, else formatNumber.
std::string formatExtreme(const std::optional<double>& value);

/// @brief The share index × 100 ÷ count in whole percent, rounded down (33).
std::string formatPercent(std::uint64_t index, std::uint64_t count);

/// @brief A progress label: prefix, the percentage, "%..." ("转换33%...").
std::string progressLabel(std::string_view prefix, std::uint64_t index, std::uint64_t count);

}  // namespace vexlo::gcode
