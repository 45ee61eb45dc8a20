#pragma once

#include <string>
#include <string_view>

namespace vexlo::wifi {

/// @brief What the board last told, unasked, about its own WiFi.
enum class BoardNetwork {
    Unknown,         ///< nothing said since the watch began
    Joined,          ///< "[MSG:Connected with <ip>]"
    OwnAccessPoint,  ///< it could not join ("[MSG:Cannot connect to ...]") or started its own
                     ///< access point ("[MSG:AP Started]", "[MSG:Local access point ...]")
};

/// @brief Follows the board's messages about its WiFi in the received text, which may come in
/// pieces of any size. Used so that an address the board reports is not taken for one on the
/// user's network when the board fell back to its own access point.
class BoardNetworkWatch {
  public:
    /// @brief Forgets what was said (a new link, or new credentials sent).
    void reset();
    /// @brief Reads a piece of received text.
    void feed(std::string_view piece);

    BoardNetwork state() const { return state_; }

  private:
    void readLine(std::string_view line);

    BoardNetwork state_ = BoardNetwork::Unknown;
    std::string partialLine_;
};

/// @brief How an address the board reported is to be shown.
enum class BoardAddressKind {
    OnNetwork,       ///< an address on the user's network, or nothing known against it
    NotConnected,    ///< 0.0.0.0: the board has no address at all
    OwnAccessPoint,  ///< the address of the board's own access point
};

/// @brief Judges an address (one that passed validateIP) by what the board said before it.
BoardAddressKind classifyBoardAddress(std::string_view address, BoardNetwork network);

}  // namespace vexlo::wifi
