#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "params/setting_assignment.h"
#include "params/settings_catalogue.h"
#include "params/value_check.h"
#include "params/write_plan.h"

namespace vexlo::params {

/// @brief What an export or a write takes from the value cells, and what it leaves out.
struct SettingsSelection {
    std::vector<SettingAssignment> settings;  ///< rows with a value, in catalogue order
    std::vector<std::string> notOnBoard;      ///< rows the board's latest listing did not name
    std::vector<std::string> unknown;         ///< rows nobody has given a value yet
    /// For a write: the first row whose value its check refuses, and why. Nothing is to be sent.
    std::optional<std::pair<std::size_t, ValueCheck>> refused;
};

/// @brief The settings an export saves: every row with a value in its cell that the board (when
/// its listing is known) has. Values are taken as they stand, unchecked.
SettingsSelection settingsToExport(const SettingsCatalogue& catalogue,
                                   const std::vector<std::string>& cells, const BoardValues* board);

/// @brief The settings a write sends, checked row by row in catalogue order up to the first
/// refusal. A row whose cell was emptied although its value is known is refused as Empty; a
/// row whose value was never known is left out.
SettingsSelection settingsToWrite(const SettingsCatalogue& catalogue,
                                  const std::vector<std::string>& cells, const BoardValues* board);

}  // namespace vexlo::params
