#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "wifi/local_wifi.h"
#include "wifi/process_runner.h"
#include "wifi/windows_command_line.h"
#include "wifi/wlan_parsers.h"

using namespace vexlo::wifi;
namespace fs = std::filesystem;

namespace {

const fs::path kData = VEXLO_WIFI_TEST_DATA;

std::vector<std::string> recorded(const std::string& name) {
    std::ifstream in(kData / name);
    std::stringstream text;
    text << in.rdbuf();
    return splitOutputLines(text.str());
}

/// A folder on the PATH with stand-ins of the WLAN tools: scripts that log their arguments one
/// a line and print recorded output.
class FakeTools {
  public:
    FakeTools() {
        folder_ = fs::temp_directory_path() /
                  ("vexlo-wlan-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        oldPath_ = std::getenv("PATH");
        setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeTools() {
        setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(folder_);
    }

    /// @brief A tool that prints the file named for the first argument among `answers` found
    /// among its arguments (e.g. "interfaces" or "profile"), or nothing.
    void add(const std::string& name,
             const std::vector<std::pair<std::string, std::string>>& answers, int exitCode = 0) {
        std::ofstream script(folder_ / name);
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << argsLog().string()
               << "'; done\n"
               << "printf -- '--\\n' >> '" << argsLog().string() << "'\n"
               << "for a in \"$@\"; do case \"$a\" in\n";
        for (const auto& [word, file] : answers) {
            script << "  '" << word << "') cat '" << (kData / file).string() << "'; exit "
                   << exitCode << ";;\n";
        }
        script << "esac; done\nexit " << exitCode << "\n";
        script.close();
        fs::permissions(folder_ / name, fs::perms::owner_all);
    }

    /// @brief The argument vectors the tools were run with (without the program name).
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> result(1);
        std::ifstream in(argsLog());
        std::string line;
        while (std::getline(in, line)) {
            if (line == "--") {
                result.emplace_back();
            } else {
                result.back().push_back(line);
            }
        }
        result.pop_back();
        return result;
    }

    fs::path argsLog() const { return folder_ / "args.log"; }

  private:
    fs::path folder_;
    std::string oldPath_;
};

}  // namespace

TEST(WlanParsers, NetshInterfacesInChineseAndEnglish) {
    WlanInterfaces zh = parseNetshInterfaces(recorded("netsh_interfaces_zh.txt"));
    EXPECT_TRUE(zh.connected);
    EXPECT_EQ(zh.ssid, "Studio2G");

    WlanInterfaces en = parseNetshInterfaces(recorded("netsh_interfaces_en.txt"));
    EXPECT_TRUE(en.connected);
    EXPECT_EQ(en.ssid, "Workshop 5G: \"east\" & co");

    WlanInterfaces off = parseNetshInterfaces(recorded("netsh_interfaces_disconnected_en.txt"));
    EXPECT_FALSE(off.connected);  // "disconnected" is not "connected"
    EXPECT_EQ(off.ssid, "");

    // An empty name is ignored; a later one replaces an earlier one.
    WlanInterfaces two = parseNetshInterfaces(
        {"    SSID                   : first", "    SSID                   : ",
         "    SSID                   : second", "    BSSID                  : 70:4f:57:aa:bb:cc"});
    EXPECT_EQ(two.ssid, "second");
    EXPECT_FALSE(two.connected);
}

TEST(WlanParsers, NetshProfileKeys) {
    EXPECT_EQ(parseNetshProfileKey(recorded("netsh_profile_zh.txt")), "laser2024pass");
    EXPECT_EQ(parseNetshProfileKey(recorded("netsh_profile_en.txt")), "k3y: with spaces");
    EXPECT_EQ(parseNetshProfileKey(recorded("netsh_profile_open_en.txt")), "");

    EXPECT_TRUE(isNetshProfileOpen(recorded("netsh_profile_open_en.txt")));
    EXPECT_TRUE(
        isNetshProfileOpen({"    \xE5\xAE\x89\xE5\x85\xA8\xE5\xAF\x86\xE9\x92\xA5"
                            "               : \xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8"}));
    EXPECT_FALSE(isNetshProfileOpen(recorded("netsh_profile_zh.txt")));  // 安全密钥 : 存在
    EXPECT_FALSE(isNetshProfileOpen(recorded("netsh_profile_en.txt")));
}

TEST(WlanParsers, NmcliTerseOutput) {
    EXPECT_EQ(parseNmcliActiveWifi(recorded("nmcli_active.txt")), "Workshop: east");
    EXPECT_EQ(parseNmcliActiveWifi({"802-3-ethernet:Wired connection 1", "loopback:lo"}),
              std::nullopt);
    EXPECT_EQ(splitNmcliFields("a:b\\:c:d\\\\"), (std::vector<std::string>{"a", "b:c", "d\\"}));
    EXPECT_EQ(parseNmcliValue({"pa\\:ss\\\\word"}), "pa:ss\\word");
    EXPECT_EQ(parseNmcliValue({}), "");
}

TEST(WindowsCommandLine, QuotesSoTheRuntimeParsesEachArgumentBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"interfaces", "interfaces"},
        {"name=Studio2G", "name=Studio2G"},
        {"name=My Net", "\"name=My Net\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a&b|c<d>e^f", "a&b|c<d>e^f"},  // no shell reads it: nothing to escape
        {"back\\slash", "back\\slash"},
        {"trail \\", "\"trail \\\\\""},
        {"q\\\"x y", "\"q\\\\\\\"x y\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quoteWindowsArgument(argument), quoted) << argument;
    }
    EXPECT_EQ(windowsCommandLine("netsh", {"WLAN", "show", "profile", "name=A B", "key=clear"}),
              "netsh WLAN show profile \"name=A B\" key=clear");
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
    FakeTools tools;
    tools.add("vexlo-echo-args", {});
    const std::vector<std::string> arguments = {"plain", "two words",
                                                "\"quoted\" & $HOME; `id` | *", "", "\xE4\xB8\xAD"};
    auto runner = makeProcessRunner();
    ProcessOutput output = runner->run("vexlo-echo-args", arguments);
    EXPECT_TRUE(output.ran);
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(tools.calls(), std::vector<std::vector<std::string>>{arguments});

    EXPECT_FALSE(runner->run("vexlo-no-such-program", {}).ran);
}

TEST(ProcessRunner, StopsAProgramThatRunsTooLong) {
    auto runner = makeProcessRunner(std::chrono::milliseconds(200));
    ProcessOutput output = runner->run("sleep", {"30"});
    EXPECT_TRUE(output.ran);
    EXPECT_EQ(output.exitCode, -1);

    // Closing its output early does not make the wait for its end unbounded.
    output = runner->run("sh", {"-c", "echo early; exec >&-; exec sleep 30"});
    EXPECT_TRUE(output.ran);
    EXPECT_EQ(output.exitCode, -1);
    EXPECT_EQ(output.lines, std::vector<std::string>{"early"});
}

TEST(LocalWifi, NetshChineseAndEnglishWithTheNameAsOneArgument) {
    struct Case {
        const char* interfaces;
        const char* profile;
        std::optional<std::string> ssid, key;
    };
    const Case cases[] = {
        {"netsh_interfaces_zh.txt", "netsh_profile_zh.txt", "Studio2G", "laser2024pass"},
        {"netsh_interfaces_en.txt", "netsh_profile_en.txt", "Workshop 5G: \"east\" & co",
         "k3y: with spaces"},
        {"netsh_interfaces_en.txt", "netsh_profile_open_en.txt", "Workshop 5G: \"east\" & co", ""},
        // Connected, but the profile tells neither a key nor an open network.
        {"netsh_interfaces_en.txt", "netsh_interfaces_en.txt", std::nullopt, std::nullopt},
        {"netsh_interfaces_disconnected_en.txt", "netsh_profile_en.txt", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        FakeTools tools;
        tools.add("netsh", {{"interfaces", c.interfaces}, {"profile", c.profile}});
        auto runner = makeProcessRunner();
        std::optional<LocalWifi> wifi = readLocalWifiFromNetsh(*runner);
        ASSERT_EQ(wifi.has_value(), c.ssid.has_value()) << c.interfaces << " " << c.profile;
        if (wifi) {
            EXPECT_EQ(wifi->ssid, *c.ssid);
            EXPECT_EQ(wifi->key, *c.key);
            auto calls = tools.calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0], (std::vector<std::string>{"WLAN", "show", "interfaces"}));
            EXPECT_EQ(calls[1], (std::vector<std::string>{"WLAN", "show", "profile",
                                                          "name=" + *c.ssid, "key=clear"}));
        }
    }
}

TEST(LocalWifi, NetshMissingGivesNothing) {
    FakeTools tools;  // no netsh on the PATH of a Linux machine
    setenv("PATH", (tools.argsLog().parent_path()).c_str(), 1);
    auto runner = makeProcessRunner();
    EXPECT_EQ(readLocalWifiFromNetsh(*runner).has_value(), false);
}

TEST(LocalWifi, NmcliActiveConnectionAndItsKey) {
    FakeTools tools;
    // Fixtures written on the fly: the SSID and the key as nmcli prints them with -g.
    fs::path ssidFile = tools.argsLog().parent_path() / "ssid.txt";
    fs::path keyFile = tools.argsLog().parent_path() / "key.txt";
    std::ofstream(ssidFile) << "Workshop\\: east\n";
    std::ofstream(keyFile) << "s3cret\\:pass\n";
    tools.add("nmcli", {{"TYPE,NAME", (kData / "nmcli_active.txt").string()},
                        {"802-11-wireless.ssid", ssidFile.string()},
                        {"802-11-wireless-security.psk", keyFile.string()}});
    auto runner = makeProcessRunner();
    std::optional<LocalWifi> wifi = readLocalWifiFromNmcli(*runner);
    ASSERT_TRUE(wifi.has_value());
    EXPECT_EQ(wifi->ssid, "Workshop: east");
    EXPECT_EQ(wifi->key, "s3cret:pass");
    auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], (std::vector<std::string>{"-s", "-g", "802-11-wireless-security.psk",
                                                  "connection", "show", "id", "Workshop: east"}));

    // No key: an open network has no key management, a secured one whose key is not readable
    // has.
    std::ofstream(keyFile, std::ios::trunc) << "\n";
    wifi = readLocalWifiFromNmcli(*runner);
    ASSERT_TRUE(wifi.has_value());
    EXPECT_EQ(wifi->key, "");
    fs::path keyManagementFile = tools.argsLog().parent_path() / "key-mgmt.txt";
    std::ofstream(keyManagementFile) << "wpa-psk\n";
    tools.add("nmcli", {{"TYPE,NAME", (kData / "nmcli_active.txt").string()},
                        {"802-11-wireless.ssid", ssidFile.string()},
                        {"802-11-wireless-security.psk", keyFile.string()},
                        {"802-11-wireless-security.key-mgmt", keyManagementFile.string()}});
    EXPECT_FALSE(readLocalWifiFromNmcli(*runner).has_value());
}
