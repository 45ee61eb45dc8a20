#include <gtest/gtest.h>

#include "params/write_plan.h"

namespace vexlo::params {
namespace {

TEST(WritePlan, SendsOnlyWhatDiffersFromTheBoard) {
    const BoardValues board = boardValuesOf({{"$0", "10"},
                                             {"$1", "25"},
                                             {"$11", "0.010"},
                                             {"$24", "25.000"},
                                             {"$110", "6000.000"},
                                             {"$103", "80.000"},
                                             {"$1", "30"}});
    const std::vector<SettingAssignment> wanted = {
        {"$0", "10"},      // the same text
        {"$1", "30"},      // the board's later line counts
        {"$11", "0.01"},   // the same number, printed otherwise
        {"$24", "1e3"},    // another number
        {"$110", "6000"},  // the same number
        {"$28", "100"},    // not on the board
        {"$20", "abc"},    // not on the board either
        {"$0", "12"},      // a later change of the same key
    };
    WritePlan plan = planWrite(wanted, board);
    EXPECT_EQ(plan.changed, (std::vector<SettingAssignment>{{"$24", "1e3"}, {"$0", "12"}}));
    EXPECT_EQ(plan.notOnBoard, (std::vector<std::string>{"$28", "$20"}));

    EXPECT_TRUE(sameSettingValue("abc", "abc"));
    EXPECT_FALSE(sameSettingValue("abc", "abd"));
    EXPECT_FALSE(sameSettingValue("1", ""));
    EXPECT_TRUE(sameSettingValue(" 5", "5.000"));
}

}  // namespace
}  // namespace vexlo::params
