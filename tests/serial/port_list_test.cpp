#include <gtest/gtest.h>

#include <cstdlib>

#include "serial/port_list.h"

using namespace vexlo::serial;

TEST(PortList, SortsDigitRunsAsNumbersAndLeavesOutCom1) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"COM10", "COM2", "COM1", "COM3"}, {"COM2", "COM3", "COM10"}},
        {{"COM1"}, {}},
        {{}, {}},
        {{"COM100", "COM20", "COM9", "COM10"}, {"COM9", "COM10", "COM20", "COM100"}},
        {{"/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyS0"},
         {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
        {{"/dev/pts/12", "/dev/pts/3", "/dev/ttyUSB0"},
         {"/dev/pts/3", "/dev/pts/12", "/dev/ttyUSB0"}},
        {{"COM3", "COM3", "", "COM11"}, {"COM3", "COM11"}},  // duplicates and empty names
        {{"COM01", "COM1", "com1"}, {"COM01", "com1"}},      // only the very name "COM1"
        {{"COM2a", "COM2", "COM10"}, {"COM2", "COM2a", "COM10"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orderPortNames(c.given), c.expected) << testing::PrintToString(c.given);
    }
}

TEST(PortList, SplitsTheExtraPortsVariable) {
    EXPECT_EQ(splitPortNames("/dev/pts/3:/dev/pts/4", ':'),
              (std::vector<std::string>{"/dev/pts/3", "/dev/pts/4"}));
    EXPECT_EQ(splitPortNames("::/dev/pts/3:", ':'), (std::vector<std::string>{"/dev/pts/3"}));
    EXPECT_EQ(splitPortNames("COM7;COM12", ';'), (std::vector<std::string>{"COM7", "COM12"}));
    EXPECT_TRUE(splitPortNames("", ':').empty());
}

TEST(PortList, AddsTheExtraPortsInOrder) {
    setenv(kExtraPortsVariable, "/dev/pts/12:/dev/pts/9:COM1", 1);
    std::vector<std::string> ports = serialPortList();
    unsetenv(kExtraPortsVariable);
    auto nine = std::find(ports.begin(), ports.end(), "/dev/pts/9");
    auto twelve = std::find(ports.begin(), ports.end(), "/dev/pts/12");
    ASSERT_NE(nine, ports.end());
    ASSERT_NE(twelve, ports.end());
    EXPECT_LT(nine, twelve);
    EXPECT_EQ(std::find(ports.begin(), ports.end(), "COM1"), ports.end());
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                               [](const auto& a, const auto& b) { return portNameLess(a, b); }));
}
