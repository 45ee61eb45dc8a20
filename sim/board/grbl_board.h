#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "board_settings.h"

namespace vexlo::sim {

/// @brief How the simulated firmware behaves.
struct BoardBehaviour {
    bool classic = false;     ///< classic Grbl error codes and 8-bit wrap-around
    bool lfOnly = false;      ///< reply lines end with LF alone
    bool listingOk = true;    ///< "$$" ends with "ok"
    bool oldIpReply = false;  ///< "[ESP111]" answers with LF alone and no "ok"
    bool wifiFails = false;   ///< "[ESP115]ON" cannot connect
    std::string stationIp = "192.168.1.57";
    std::chrono::milliseconds connectTime{1500};
    std::chrono::milliseconds storeStall{0};
};

/// @brief One timed piece of output: sent `delay` after the piece before it.
struct TimedOutput {
    std::chrono::milliseconds delay{0};
    std::string text;
};

/// @brief What a command line causes: output over time, and how long the board takes no
/// further line.
struct BoardResponse {
    std::vector<TimedOutput> outputs;
    std::chrono::milliseconds busy{0};
};

/// @brief An ESP32 Grbl firmware as seen over its serial line, without the line itself:
/// command lines in, timed reply text out.
class GrblBoard {
  public:
    GrblBoard(BoardSettings settings, BoardBehaviour behaviour);

    /// @brief Handles one command line (without its line end, real-time characters removed).
    BoardResponse handleLine(const std::string& line);
    /// @brief The answer to the real-time status query "?".
    std::string statusReport() const;
    /// @brief Real-time feed hold ("!") and cycle start ("~").
    void feedHold() { holding_ = true; }
    void cycleStart() { holding_ = false; }
    /// @brief The start-up banner (after a reset or when the port opens).
    std::string banner() const;

    const BoardSettings& settings() const { return settings_; }
    /// @brief True once after each change of the settings.
    bool takeSettingsChanged();
    /// @brief The station network name and password as stored ("[ESP100]", "[ESP101]").
    const std::string& stationName() const { return ssid_; }
    const std::string& stationPassword() const { return password_; }
    /// @brief True once after each change of the station name or password.
    bool takeWifiChanged();

  private:
    std::string line(const std::string& text) const;
    BoardResponse answer(const std::string& text) const;
    BoardResponse settingCommand(const std::string& line);
    BoardResponse espCommand(int number, const std::string& argument);
    int storeSetting(int key, double value);

    BoardSettings settings_;
    BoardBehaviour behaviour_;
    bool holding_ = false;
    bool settingsChanged_ = false;
    bool wifiChanged_ = false;
    std::string ssid_;
    std::string password_;
    std::string mode_ = "STA";
    std::string ip_ = "0.0.0.0";
    bool radioOn_ = false;
};

}  // namespace vexlo::sim
