#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::wifi {

/// @brief What the WLAN tool tells of the PC's WiFi interfaces.
struct WlanInterfaces {
    bool connected = false;
    std::string ssid;  ///< empty when none was found
};

/// @brief Reads the output lines of "netsh WLAN show interfaces", Chinese or English.
WlanInterfaces parseNetshInterfaces(const std::vector<std::string>& lines);

/// @brief The key of "netsh WLAN show profile name=... key=clear" output (Chinese "关键内容" or
/// English "Key Content"), or empty.
std::string parseNetshProfileKey(const std::vector<std::string>& lines);

/// @brief True when the profile output tells an open network: its security key is "Absent"
/// (Chinese "不存在").
bool isNetshProfileOpen(const std::vector<std::string>& lines);

/// @brief The fields of one terse nmcli line ("a:b\:c" gives "a" and "b:c").
std::vector<std::string> splitNmcliFields(std::string_view line);

/// @brief The name of the active WiFi connection in "nmcli -t -f TYPE,NAME connection show
/// --active" output, or nothing.
std::optional<std::string> parseNmcliActiveWifi(const std::vector<std::string>& lines);

/// @brief The single value of "nmcli -g FIELD ..." output, or empty.
std::string parseNmcliValue(const std::vector<std::string>& lines);

}  // namespace vexlo::wifi
