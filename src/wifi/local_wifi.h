#pragma once

#include <optional>
#include <string>

#include "wifi/process_runner.h"

namespace vexlo::wifi {

/// @brief The name and key of the WiFi network the PC is connected to.
struct LocalWifi {
    std::string ssid;
    std::string key;
};

/// @brief Asks the Windows WLAN tool (netsh): the connected interface's network, then its stored
/// profile with the key in clear text (empty for an open network). Nothing when not connected,
/// or when no name or no key of a secured network was found.
std::optional<LocalWifi> readLocalWifiFromNetsh(ProcessRunner& runner);

/// @brief Asks NetworkManager (nmcli) for the active WiFi connection and its key (empty for an
/// open network).
std::optional<LocalWifi> readLocalWifiFromNmcli(ProcessRunner& runner);

/// @brief The platform's way: netsh on Windows, nmcli elsewhere.
std::optional<LocalWifi> readLocalWifi(ProcessRunner& runner);

}  // namespace vexlo::wifi
