#include "flashing/lane_routing.h"

#include <algorithm>
#include <cctype>

namespace vexlo::flashing {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

int laneOfText(std::string_view text) {
    static constexpr std::string_view kTags[] = {"Panel-1", "Panel-2", "Panel-3", "Panel-4"};
    for (int lane = 1; lane <= 4; ++lane) {
        if (contains(text, kTags[lane - 1]))
            return lane;
    }
    return 0;
}

std::optional<int> progressPercent(std::string_view text) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.find("%)");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string_view number = trimmed(text.substr(open + 1, close - open - 1));
    bool negative = false;
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty())
        return std::nullopt;
    int value = 0;
    for (char c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // Anything above 100 is 100: stop counting before the number could overflow.
        value = std::min(value * 10 + (c - '0'), 1000);
    }
    if (negative)
        return 0;
    return std::min(value, 100);
}

std::optional<std::string> macOfText(std::string_view text) {
    const std::size_t mark = text.find("MAC:");
    if (mark == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(mark + 4);
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && (std::isxdigit(static_cast<unsigned char>(rest[end])) ||
                                 rest[end] == ':' || rest[end] == '-')) {
        ++end;
    }
    if (end == 0)
        return std::nullopt;
    return std::string(rest.substr(0, end));
}

void readBurnFacts(std::string_view text, BurnFacts& facts) {
    // The word right after a mark: letters and digits.
    auto wordAfter = [&](std::string_view mark) -> std::optional<std::string> {
        const std::size_t at = text.find(mark);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = text.substr(at + mark.size());
        std::size_t end = 0;
        while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[end])))
            ++end;
        if (end == 0)
            return std::nullopt;
        return std::string(rest.substr(0, end));
    };
    if (auto strap = wordAfter("MTDI strap: "))
        facts.mtdiStrap = *strap;
    if (auto id = wordAfter("Flash ID: "))
        facts.flashId = *id;
}

LaneConsoleText laneConsoleText(std::string_view text, int lane) {
    const std::string tag = "Panel-" + std::to_string(lane);
    LaneConsoleText shown;
    const std::size_t at = text.find(tag);
    if (at == std::string_view::npos) {
        shown.text = std::string(text);
        return shown;
    }
    std::string_view rest = text.substr(at + tag.size());
    // The worker writes a serial failure's error number right after the tag ("Panel-116").
    const std::string_view number = trimmed(rest);
    if (at == 0 && !number.empty() && number.size() <= 9 &&
        std::all_of(number.begin(), number.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        shown.errorNumber = std::stol(std::string(number));
        return shown;
    }
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    shown.text = std::string(text.substr(0, at)) + std::string(rest);
    return shown;
}

LaneText readLaneText(std::string_view text) {
    LaneText marks;
    marks.nothingToBurn = contains(text, "Nothing to burn");
    marks.burnSuccessful = contains(text, "Burn Successful");
    marks.mac = contains(text, "MAC:");
    marks.writing = contains(text, "Writing at");
    return marks;
}

}  // namespace vexlo::flashing
