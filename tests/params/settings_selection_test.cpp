#include <gtest/gtest.h>
#include <map>

#include "params/settings_selection.h"

namespace vexlo::params {
namespace {

/// The value cells of a grid: every row empty but those given.
std::vector<std::string> cellsWith(const SettingsCatalogue& catalogue,
                                   const std::map<std::string, std::string>& given) {
    std::vector<std::string> cells;
    for (const SettingRow& row : catalogue.rows()) {
        auto value = given.find(row.key);
        cells.push_back(value == given.end() ? std::string() : value->second);
    }
    return cells;
}

TEST(SettingsSelection, TakesOnlyKnownValuesOfSettingsTheBoardHas) {
    SettingsCatalogue catalogue;
    // Nothing known: nothing to take, every row unknown.
    SettingsSelection nothing = settingsToExport(catalogue, cellsWith(catalogue, {}), nullptr);
    EXPECT_TRUE(nothing.settings.empty());
    EXPECT_EQ(nothing.unknown.size(), catalogue.size());
    EXPECT_TRUE(settingsToWrite(catalogue, cellsWith(catalogue, {}), nullptr).settings.empty());

    // Imported before any listing: those rows alone, unchecked for export.
    const auto cells = cellsWith(catalogue, {{"$1", "33"}, {"$100", "0"}});
    SettingsSelection exported = settingsToExport(catalogue, cells, nullptr);
    EXPECT_EQ(exported.settings, (std::vector<SettingAssignment>{{"$1", "33"}, {"$100", "0"}}));
    EXPECT_TRUE(exported.notOnBoard.empty());
    EXPECT_EQ(exported.unknown.size(), catalogue.size() - 2);

    // A write checks what it takes and stops at the first refusal.
    SettingsSelection written = settingsToWrite(catalogue, cells, nullptr);
    ASSERT_TRUE(written.refused);
    EXPECT_EQ(catalogue[written.refused->first].key, "$100");
    EXPECT_EQ(written.refused->second, ValueCheck::BelowMinimum);

    // A listing without $28: it is left out whatever its cell shows.
    BoardValues classic;
    for (const SettingRow& row : catalogue.rows()) {
        if (row.key != "$28")
            classic[row.key] = "1";
    }
    const auto listed = cellsWith(catalogue, {{"$1", "25"}, {"$28", "Not on this board"}});
    SettingsSelection fromBoard = settingsToExport(catalogue, listed, &classic);
    EXPECT_EQ(fromBoard.settings, (std::vector<SettingAssignment>{{"$1", "25"}}));
    EXPECT_EQ(fromBoard.notOnBoard, std::vector<std::string>{"$28"});
    SettingsSelection toBoard = settingsToWrite(catalogue, listed, &classic);
    EXPECT_FALSE(toBoard.refused);
    EXPECT_EQ(toBoard.notOnBoard, std::vector<std::string>{"$28"});

    // A value known once and then emptied is no unknown value: a write asks for it.
    catalogue.setValue("$0", "10");
    SettingsSelection emptied = settingsToWrite(catalogue, cellsWith(catalogue, {}), nullptr);
    ASSERT_TRUE(emptied.refused);
    EXPECT_EQ(emptied.refused->first, 0u);
    EXPECT_EQ(emptied.refused->second, ValueCheck::Empty);
    EXPECT_EQ(settingsToExport(catalogue, cellsWith(catalogue, {}), nullptr).unknown.front(), "$0");
}

}  // namespace
}  // namespace vexlo::params
