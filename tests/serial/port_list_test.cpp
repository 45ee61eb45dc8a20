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

TEST(PortList, KeepsCom1OnlyWhenItIsAUsbSerialAdapter) {
    struct Case {
        const char* friendlyName;
        const char* hardwareId;
        bool usb;
    };
    const Case cases[] = {
        {"Communications Port (COM1)", "ACPI\\PNP0501", false},  // the PC's own legacy port
        {"Communications Port (COM1)", "", false},
        {"", "", false},
        {"USB-SERIAL CH340 (COM1)", "USB\\VID_1A86&PID_7523&REV_0254", true},
        {"Silicon Labs CP210x USB to UART Bridge (COM1)", "USB\\VID_10C4&PID_EA60", true},
        {"USB Serial Port (COM1)", "FTDIBUS\\VID_0403+PID_6001+A10KXYZA\\0000", true},
        {"USB Serial Device (COM1)", "usb\\vid_303a&pid_1001&mi_00", true},
        {"Serial port (COM1)", "SOMEBUS\\VID_1A86&PID_7523", true},  // the ids say USB
        {"Prolific USB-to-Serial Comm Port (COM1)", "ROOT\\PORTS\\0000", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUsbSerialAdapter(c.friendlyName, c.hardwareId), c.usb)
            << c.friendlyName << " " << c.hardwareId;
    }
    EXPECT_EQ(orderPortNames({"COM3", "COM1"}, true), (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(orderPortNames({"COM3", "COM1"}, false), std::vector<std::string>{"COM3"});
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
