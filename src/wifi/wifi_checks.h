#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::wifi {

/// @brief The most characters a WiFi name or password may have here.
inline constexpr std::size_t kMaxWifiTextLength = 32;

/// @brief What is wrong with a WiFi name or password, if anything.
enum class WifiTextProblem { None, TooLong, NotLettersAndDigits };

/// @brief Checks a name or password (UTF-8): at most 32 characters (tested first), and only
/// ASCII letters and digits.
WifiTextProblem checkWifiText(std::string_view text);

/// @brief True for a dotted IPv4 address: four pieces, each a whole decimal number from 0 to 255
/// (surrounding blanks, a leading sign and leading zeros allowed).
bool validateIP(std::string_view text);

/// @brief The first finished line of the received text that is an address, as it stands.
/// Lines end with CR LF or LF alone; an unfinished last line is not taken yet, so an address cut
/// by a read is never taken short.
std::optional<std::string> findIpAddress(std::string_view received);

}  // namespace vexlo::wifi
