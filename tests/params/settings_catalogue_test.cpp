/*
 * Pins down the table of machine settings and the check of typed text against one row. Tests that
 * need rows build their own catalogue, whose values start as empty text, meaning unknown, until
 * apply fills them in. A row found by key then goes to checkValue, which judges the text by that
 * row's kind and range and returns a single verdict. Texts can be swapped by a translator given at
 * construction, while keys stay fixed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/settings_catalogue.h"
#include "params/value_check.h"

namespace vexlo::params {
namespace {

TEST(SettingsCatalogue, HoldsTheSettingsInOrderWithTheirValuesUnknown) {
    SettingsCatalogue catalogue;
    std::vector<std::string> keys;
    for (const SettingRow& row : catalogue.rows()) {
        keys.push_back(row.key);
        EXPECT_EQ(row.value, "") << row.key;
    }
    // Comparing the whole list catches a missing, extra or moved row. The order is numeric with
    // gaps, so "$10" follows "$6"; sorting the keys as strings would put "$10" before "$2" and
    // fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "$0",   "$1",   "$2",   "$3",   "$4",   "$5",   "$6",   "$10",  "$11",
                        "$12",  "$13",  "$20",  "$21",  "$22",  "$23",  "$24",  "$25",  "$26",
                        "$27",  "$28",  "$30",  "$31",  "$32",  "$100", "$101", "$102", "$110",
                        "$111", "$112", "$120", "$121", "$122", "$130", "$131", "$132"}));
    EXPECT_EQ(catalogue.find("$28")->description,
              "It is used to modify the output frequency of the spindle. It is suitable for "
              "laser/CNC. \n(Note: After modification, it may cause permanent damage to the "
              "spindle, please confirm the value and then modify)");
    EXPECT_EQ(catalogue.find("$32")->label, "Laser mode enable");
    EXPECT_EQ(catalogue.find("$32")->kind, SettingKind::Bool);
}

TEST(SettingsCatalogue, LooksUpKeysExactlyAndTakesOnlyKnownOnes) {
    SettingsCatalogue catalogue;
    EXPECT_EQ(catalogue.find("$132")->label, "Z-axis maximum travel");
    // "$33" falls in the gap after "$32". The next two show that find neither trims a trailing
    // space nor supplies the dollar sign; a miss is a null pointer.
    EXPECT_EQ(catalogue.find("$33"), nullptr);
    EXPECT_EQ(catalogue.find("$0 "), nullptr);
    EXPECT_EQ(catalogue.find("0"), nullptr);

    // Two of the four pairs name keys outside the table and are skipped. Both "$1" pairs count,
    // giving 2, and they are taken in order, so "30" replaces "25".
    EXPECT_EQ(catalogue.apply({{"$33", "1"}, {"$1", "25"}, {"$103", "8"}, {"$1", "30"}}), 2u);
    EXPECT_EQ(catalogue.find("$1")->value, "30");
    EXPECT_EQ(catalogue.find("$0")->value, "");
}

TEST(SettingsCatalogue, TranslatesItsTextsWhenBuilt) {
    SettingsCatalogue catalogue([](const std::string& text) {
        return text == "Step pulse time" ? std::string("步进脉冲时间") : text;
    });
    EXPECT_EQ(catalogue[0].label, "步进脉冲时间");
    EXPECT_EQ(catalogue[0].key, "$0");
    EXPECT_EQ(catalogue[0].value, "");
    // Translation works on the catalogue's own rows; the source rows keep the untranslated text.
    EXPECT_EQ(sourceSettingRows()[0].label, "Step pulse time");
}

struct CheckCase {
    const char* key;
    const char* text;
    ValueCheck expected;
};

TEST(ValueCheck, FollowsTheRowsKindAndRange) {
    // The "$0" cases put its range at 5 to 15, both ends included. "10.5" lies inside it but is
    // not whole, while "10.0" is. "inf" parses as a number and fails on the upper bound, whereas
    // "nan" is no number at all. Number rows ignore surrounding spaces, but on-off rows compare
    // the exact text, so " 1" and "1.0" are refused for "$4".
    const CheckCase cases[] = {
        {"$0", "4", ValueCheck::BelowMinimum},
        {"$0", "5", ValueCheck::Ok},
        {"$0", "10.5", ValueCheck::NotWhole},
        {"$0", "10.0", ValueCheck::Ok},
        {"$0", "15", ValueCheck::Ok},
        {"$0", "16", ValueCheck::AboveMaximum},
        {"$0", " 10 ", ValueCheck::Ok},
        {"$0", "+7", ValueCheck::Ok},
        {"$0", "+-7", ValueCheck::NotANumber},
        {"$0", "abc", ValueCheck::NotANumber},
        {"$0", "10abc", ValueCheck::NotANumber},
        {"$0", "nan", ValueCheck::NotANumber},
        {"$0", "inf", ValueCheck::AboveMaximum},
        {"$0", "", ValueCheck::Empty},
        {"$2", "2.5", ValueCheck::NotWhole},
        {"$11", "0.1", ValueCheck::Ok},
        {"$11", "0.11", ValueCheck::AboveMaximum},
        {"$11", "0.010", ValueCheck::Ok},
        {"$11", "-0.01", ValueCheck::BelowMinimum},
        {"$12", "0.05", ValueCheck::Ok},
        {"$10", "1", ValueCheck::Ok},
        {"$10", "3", ValueCheck::NotZeroOrOne},
        {"$4", "1", ValueCheck::Ok},
        {"$4", "0", ValueCheck::Ok},
        {"$4", "1.0", ValueCheck::NotZeroOrOne},
        {"$4", " 1", ValueCheck::NotZeroOrOne},
        {"$4", "true", ValueCheck::NotZeroOrOne},
        {"$4", "", ValueCheck::Empty},
        {"$24", "1e3", ValueCheck::Ok},
        {"$24", "1e5", ValueCheck::AboveMaximum},
        {"$24", "-1", ValueCheck::BelowMinimum},
        {"$24", "0", ValueCheck::Ok},
        // Zero steps per mm, maximum rate, acceleration or spindle power stops the machine.
        {"$100", "0", ValueCheck::BelowMinimum},
        {"$101", "0.000", ValueCheck::BelowMinimum},
        {"$102", "-0", ValueCheck::BelowMinimum},
        {"$110", "0e3", ValueCheck::BelowMinimum},
        {"$111", "0", ValueCheck::BelowMinimum},
        {"$112", "0", ValueCheck::BelowMinimum},
        {"$120", "0", ValueCheck::BelowMinimum},
        {"$121", "0", ValueCheck::BelowMinimum},
        {"$122", "0", ValueCheck::BelowMinimum},
        {"$30", "0", ValueCheck::BelowMinimum},
        {"$100", "0.001", ValueCheck::Ok},
        {"$30", "1000", ValueCheck::Ok},
        {"$31", "0", ValueCheck::Ok},
        {"$130", "0", ValueCheck::Ok},
    };
    SettingsCatalogue catalogue;
    for (const CheckCase& c : cases) {
        // The result of find is dereferenced unchecked, so a case may only use a key that the
        // catalogue holds. The streamed key and text identify the failing case.
        EXPECT_EQ(checkValue(*catalogue.find(c.key), c.text), c.expected)
            << c.key << " = \"" << c.text << "\"";
    }
}

// Bounds drop trailing zeros and avoid exponents: 10000 stays "10000", not "1e+04".
TEST(ValueCheck, WritesBoundsAsShortText) {
    EXPECT_EQ(boundText(5), "5");
    EXPECT_EQ(boundText(10000), "10000");
    EXPECT_EQ(boundText(0.1), "0.1");
    EXPECT_EQ(boundText(0), "0");
}

}  // namespace
}  // namespace vexlo::params
