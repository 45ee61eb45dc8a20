#include "params/settings_selection.h"

namespace vexlo::params {

namespace {

SettingsSelection select(const SettingsCatalogue& catalogue, const std::vector<std::string>& cells,
                         const BoardValues* board, bool checked) {
    SettingsSelection selection;
    for (std::size_t i = 0; i < catalogue.size() && i < cells.size(); ++i) {
        const SettingRow& row = catalogue[i];
        const std::string& text = cells[i];
        if (board != nullptr && !board->contains(row.key)) {
            selection.notOnBoard.push_back(row.key);
            continue;
        }
        if (text.empty() && (!checked || row.value.empty())) {
            selection.unknown.push_back(row.key);
            continue;
        }
        if (checked) {
            if (ValueCheck check = checkValue(row, text); check != ValueCheck::Ok) {
                selection.refused = {i, check};
                return selection;
            }
        }
        selection.settings.push_back({row.key, text});
    }
    return selection;
}

}  // namespace

SettingsSelection settingsToExport(const SettingsCatalogue& catalogue,
                                   const std::vector<std::string>& cells,
                                   const BoardValues* board) {
    return select(catalogue, cells, board, false);
}

SettingsSelection settingsToWrite(const SettingsCatalogue& catalogue,
                                  const std::vector<std::string>& cells, const BoardValues* board) {
    return select(catalogue, cells, board, true);
}

}  // namespace vexlo::params
