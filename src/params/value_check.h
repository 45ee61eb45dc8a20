#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/setting_row.h"

namespace vexlo::params {

/// @brief What the check of a value text found.
enum class ValueCheck {
    Ok,
    Empty,         ///< nothing typed
    NotANumber,    ///< an "int" row whose text does not read as a number
    BelowMinimum,  ///< an "int" row below its minimum (or at it, where the minimum is excluded)
    AboveMaximum,  ///< an "int" row above its maximum
    NotZeroOrOne,  ///< a "bool" row whose text is not exactly "0" or "1"
    NotWhole,      ///< a fraction for a setting the board keeps whole
};

/// @brief Reads the whole text as a number: blanks around it, a sign, a fraction and an
/// exponent allowed; independent of the process's locale. Nothing when it is no number.
std::optional<double> readNumber(std::string_view text);

/// @brief The check a row's kind asks of a value text.
ValueCheck checkValue(const SettingRow& row, std::string_view text);

/// @brief A bound as text: whole numbers as digits only ("5", "10000"), others shortest ("0.1").
std::string boundText(double bound);

}  // namespace vexlo::params
