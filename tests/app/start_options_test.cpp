#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_options.h"

namespace vexlo::app {
namespace {

TEST(StartOptions, ReadsTheProgramsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        bool production, help;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, false, false, ""},
        {{"--production"}, true, false, ""},
        {{"--help"}, false, true, ""},
        {{"-h", "--production"}, true, true, ""},
        {{"--production", "--fast", "x"}, true, false, "unknown option --fast"},
        {{"production"}, false, false, "unknown option production"},
    };
    for (const Case& c : cases) {
        const StartOptions options = parseStartOptions(c.arguments);
        EXPECT_EQ(options.production, c.production) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.help, c.help) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.error, c.error) << ::testing::PrintToString(c.arguments);
    }
    const std::string usage = startUsage();
    EXPECT_NE(usage.find("--production"), std::string::npos);
    EXPECT_NE(usage.find("--help"), std::string::npos);
}

}  // namespace
}  // namespace vexlo::app
