#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::flashing {

/// @brief The production lane a text belongs to: the first of "Panel-1" to "Panel-4", tested in
/// this order, that the text contains; 0 when it holds none of them.
int laneOfText(std::string_view text);

/// @brief The percentage of a progress text: the decimal whole number between its first "(" and
/// its first "%)", blanks around it ignored, clamped to 0-100; nothing when it has none.
std::optional<int> progressPercent(std::string_view text);

/// @brief The chip's MAC address from a "MAC: xx:xx:..." text; nothing when the text has none.
std::optional<std::string> macOfText(std::string_view text);

/// @brief What the eFuse tool says of a board before it burns: its MTDI strap ("high" or "low")
/// and its flash's JEDEC ID ("c84016"); empty where it did not say.
struct BurnFacts {
    std::string mtdiStrap;
    std::string flashId;
};

/// @brief Takes the strap or the flash ID from a text of the eFuse tool ("MTDI strap: high ...",
/// "Flash ID: c84016 ..."), where it holds one.
void readBurnFacts(std::string_view text, BurnFacts& facts);

/// @brief A routed text as the lane's own console shows it: without the lane's tag, which only
/// routes it there, and a bare error number after the tag told as one.
struct LaneConsoleText {
    std::string text;                 ///< the text without "Panel-<lane>" and the blank after it
    std::optional<long> errorNumber;  ///< the text was the tag and a number alone
};
LaneConsoleText laneConsoleText(std::string_view text, int lane);

/// @brief What a routed text tells a lane.
struct LaneText {
    bool nothingToBurn = false;   ///< "Nothing to burn": the flash voltage eFuses were burned
    bool burnSuccessful = false;  ///< "Burn Successful"
    bool mac = false;             ///< "MAC:"
    bool writing = false;         ///< "Writing at"
};

/// @brief The marks the burn-then-write sequence reacts to.
LaneText readLaneText(std::string_view text);

}  // namespace vexlo::flashing
