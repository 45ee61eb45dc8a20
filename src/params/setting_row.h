#pragma once

#include <string>

namespace vexlo::params {

/// @brief Which check a setting's value must pass before it is written to the board.
enum class SettingKind {
    Int,   ///< "int": a number within minimum..maximum (fractions allowed)
    Bool,  ///< "bool": exactly "0" or "1"
};

/// @brief One row of the settings catalogue: a numbered controller setting and its value text.
struct SettingRow {
    std::string key;    ///< "$" and the setting's number
    std::string value;  ///< as last read, written or imported; empty while unknown
    std::string label;
    std::string unit;
    std::string description;
    SettingKind kind = SettingKind::Int;
    double minimum = 0;
    double maximum = 0;
    bool whole = false;  ///< the board keeps only whole numbers (it cuts a fraction off silently)
    /// The minimum itself is refused: zero steps per mm, maximum rate, acceleration or spindle
    /// power stops the machine (or the laser) as surely as a negative value would.
    bool minimumExcluded = false;
};

}  // namespace vexlo::params
