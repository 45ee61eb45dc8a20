#include "params/write_plan.h"

#include <optional>

#include "params/value_check.h"

namespace vexlo::params {

BoardValues boardValuesOf(const std::vector<SettingAssignment>& listing) {
    BoardValues values;
    for (const SettingAssignment& setting : listing)
        values[setting.key] = setting.value;
    return values;
}

bool sameSettingValue(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    std::optional<double> x = readNumber(a), y = readNumber(b);
    return x && y && *x == *y;
}

WritePlan planWrite(const std::vector<SettingAssignment>& wanted, const BoardValues& board) {
    WritePlan plan;
    for (const SettingAssignment& setting : wanted) {
        auto held = board.find(setting.key);
        if (held == board.end()) {
            plan.notOnBoard.push_back(setting.key);
        } else if (!sameSettingValue(setting.value, held->second)) {
            plan.changed.push_back(setting);
        }
    }
    return plan;
}

}  // namespace vexlo::params
