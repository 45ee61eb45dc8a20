#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::wifi {

/// @brief Lengths the board's firmware and WPA2 allow: a name of 1 to 32 characters, a
/// password of 8 to 63 (or none, for an open network).
inline constexpr std::size_t kMaxWifiNameLength = 32;
inline constexpr std::size_t kMinWifiPasswordLength = 8;
inline constexpr std::size_t kMaxWifiPasswordLength = 63;

/// @brief Which of the two texts is checked.
enum class WifiTextKind { Name, Password };

/// @brief What is wrong with a WiFi name or password, if anything.
enum class WifiTextProblem {
    None,
    BadLength,         ///< a name over 32 characters; a password of 1 to 7 or over 63
    Space,             ///< the board's command parser splits its arguments at spaces
    RealTimeCommand,   ///< "?", "!" or "~": the firmware acts on them at once, out of the line
    NotPrintableAscii  ///< a control character or one outside ASCII
};

/// @brief A character the board cannot store, and why.
struct RefusedCharacter {
    WifiTextProblem problem = WifiTextProblem::None;
    /// @brief The character as it can be shown: itself (UTF-8), or "U+XXXX" for a control
    /// character.
    std::string character;

    friend bool operator==(const RefusedCharacter&, const RefusedCharacter&) = default;
};

/// @brief The verdict on a name or password, with the characters refused.
struct WifiTextCheck {
    WifiTextProblem problem = WifiTextProblem::None;
    /// @brief The first refused character (as RefusedCharacter shows it); empty unless a
    /// character was refused.
    std::string character;
    /// @brief Every refused character, each once, in the order of the text.
    std::vector<RefusedCharacter> refused;
};

/// @brief Checks a name or password (UTF-8): its length in characters first, then that every
/// character is printable ASCII other than a space, "?", "!" and "~"; all refused characters are
/// named. An empty password passes (an open network); an empty name is the caller's own check.
WifiTextCheck checkWifiText(std::string_view text, WifiTextKind kind);

/// @brief True for a dotted IPv4 address: four pieces, each a whole decimal number from 0 to 255
/// (surrounding blanks, a leading sign and leading zeros allowed).
bool validateIP(std::string_view text);

/// @brief The first finished line of the received text that is an address, as it stands.
/// Lines end with CR LF or LF alone; an unfinished last line is not taken yet, so an address cut
/// by a read is never taken short.
std::optional<std::string> findIpAddress(std::string_view received);

}  // namespace vexlo::wifi
