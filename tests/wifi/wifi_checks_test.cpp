#include <gtest/gtest.h>

#include "wifi/wifi_checks.h"

using namespace vexlo::wifi;

TEST(WifiChecks, NamesAndPasswords) {
    using enum WifiTextProblem;
    constexpr auto Name = WifiTextKind::Name;
    constexpr auto Password = WifiTextKind::Password;
    const std::string symbols = "#$%&'()*+,-./:;<=>@[\\]^_`{|}\"";
    struct Case {
        std::string text;
        WifiTextKind kind;
        WifiTextProblem problem;
        std::string character = {};
    };
    const Case cases[] = {
        {"Studio2G", Name, None},
        {"Caf\xC3\xA9-" + symbols, Name, BadLength},
        {symbols, Name, None},
        {symbols, Password, None},
        {std::string(32, 'n'), Name, None},
        {std::string(33, 'n'), Name, BadLength},
        {std::string(32, 'n') + " ", Name, BadLength},  // the length is told first
        {"", Password, None},                           // an open network
        {"1234567", Password, BadLength},
        {"12345678", Password, None},
        {std::string(63, 'p'), Password, None},
        {std::string(64, 'p'), Password, BadLength},
        {"my net", Name, Space, " "},
        {"pass word", Password, Space, " "},
        {"pass?word", Password, RealTimeCommand, "?"},
        {"Hey!", Name, RealTimeCommand, "!"},
        {"~home", Name, RealTimeCommand, "~"},
        {"tab\there", Password, NotPrintableAscii, "U+0009"},
        {"del\x7F", Name, NotPrintableAscii, "U+007F"},
        {"caf\xC3\xA9", Name, NotPrintableAscii, "\xC3\xA9"},
        // 32 Chinese characters are 32 characters, not 96 bytes: not too long, but not ASCII.
        {[] {
             std::string text;
             for (int i = 0; i < 32; ++i)
                 text += "\xE4\xB8\xAD";
             return text;
         }(),
         Name, NotPrintableAscii, "\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        WifiTextCheck check = checkWifiText(c.text, c.kind);
        EXPECT_EQ(check.problem, c.problem) << c.text;
        EXPECT_EQ(check.character, c.character) << c.text;
    }
}

TEST(WifiChecks, NamesEveryCharacterTheBoardCannotStoreOnce) {
    using enum WifiTextProblem;
    const WifiTextCheck check =
        checkWifiText("a b?c!d\xC3\xA9 ?~\x01\xC3\xA9", WifiTextKind::Password);
    EXPECT_EQ(check.problem, Space);
    EXPECT_EQ(check.character, " ");
    EXPECT_EQ(check.refused, (std::vector<RefusedCharacter>{{Space, " "},
                                                            {RealTimeCommand, "?"},
                                                            {RealTimeCommand, "!"},
                                                            {NotPrintableAscii, "\xC3\xA9"},
                                                            {RealTimeCommand, "~"},
                                                            {NotPrintableAscii, "U+0001"}}));
    EXPECT_TRUE(checkWifiText("Studio2G", WifiTextKind::Name).refused.empty());
}

TEST(WifiChecks, ValidateIP) {
    for (const char* good : {"192.168.4.1", "0.0.0.0", "255.255.255.255", "010.001.000.005",
                             " 192. 168 .4\t.1 ", "+1.2.3.4", "-0.1.2.3", "192.168.4.1\r"}) {
        EXPECT_TRUE(validateIP(good)) << good;
    }
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.", "",
                            "ok", "-1.2.3.4", "1.2.3.4a", "1.2.3.+", "1.2.3.1 0",
                            "<Idle|MPos:0.000,0.000,0.000|FS:0,0>", "1.2.3.9999999999999"}) {
        EXPECT_FALSE(validateIP(bad)) << bad;
    }
}

TEST(WifiChecks, FindsTheAddressInReceivedText) {
    struct Case {
        std::string received;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"192.168.4.1\r\nok\r\n", "192.168.4.1"},
        {"[MSG:Connecting.]\r\n256.1.1.1\r\n1.2.3\r\na.b.c.d\r\n10.0.0.7\r\nok\r\n", "10.0.0.7"},
        {"010.001.000.005\r\n", "010.001.000.005"},  // taken as written
        {"192.168.0.57\nok\n", "192.168.0.57"},      // older firmware: LF alone
        {"192.168.0.57\n", "192.168.0.57"},
        {"", std::nullopt},
        {"192.168.4.1", std::nullopt},        // no line end yet
        {"ok\r\n192.168.1.1", std::nullopt},  // the address may still grow: 192.168.1.10
        {"ok\r\n192.168.1.10\r\n", "192.168.1.10"},
        {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\nok\r\n", std::nullopt},
        {"\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findIpAddress(c.received), c.expected) << c.received;
}
