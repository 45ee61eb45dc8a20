#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "params/setting_assignment.h"

namespace vexlo::params {

/// @brief What the board's latest listing holds: each listed key with its value text.
using BoardValues = std::map<std::string, std::string>;

/// @brief The listed settings by key (a later line for a key overrides an earlier one).
BoardValues boardValuesOf(const std::vector<SettingAssignment>& listing);

/// @brief Whether two value texts mean the same value: the same text, or the same number
/// ("250" and "250.000", "1e3" and "1000").
bool sameSettingValue(std::string_view a, std::string_view b);

/// @brief The settings a write sends, measured against what the board holds.
struct WritePlan {
    std::vector<SettingAssignment> changed;  ///< values the board does not hold yet, in order
    std::vector<std::string> notOnBoard;     ///< keys the board did not list: left out
};

/// @brief Keeps the wanted settings whose value differs from the board's; keys the board did
/// not list are set apart.
WritePlan planWrite(const std::vector<SettingAssignment>& wanted, const BoardValues& board);

}  // namespace vexlo::params
