#include "wifi/wifi_checks.h"

#include <algorithm>
#include <cstdio>

namespace vexlo::wifi {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;  // not a continuation byte
    }
    return count;
}

bool isOctet(std::string_view piece) {
    while (!piece.empty() && isBlank(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && isBlank(piece.back()))
        piece.remove_suffix(1);
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        bool negative = piece.front() == '-';
        piece.remove_prefix(1);
        if (negative) {
            // "-0" reads as zero; any other negative number is out of range.
            if (piece.empty())
                return false;
            for (char c : piece) {
                if (c != '0')
                    return false;
            }
            return true;
        }
    }
    if (piece.empty())
        return false;
    unsigned value = 0;
    for (char c : piece) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255)
            return false;
    }
    return true;
}

}  // namespace

WifiTextCheck checkWifiText(std::string_view text, WifiTextKind kind) {
    const std::size_t length = characterCount(text);
    const bool lengthFits =
        kind == WifiTextKind::Name
            ? length <= kMaxWifiNameLength
            : length == 0 || (length >= kMinWifiPasswordLength && length <= kMaxWifiPasswordLength);
    if (!lengthFits)
        return {WifiTextProblem::BadLength, {}};
    WifiTextCheck check;
    auto refuse = [&](WifiTextProblem problem, std::string character) {
        RefusedCharacter refused{problem, std::move(character)};
        if (std::find(check.refused.begin(), check.refused.end(), refused) == check.refused.end())
            check.refused.push_back(std::move(refused));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            refuse(WifiTextProblem::Space, " ");
        } else if (c == '?' || c == '!' || c == '~') {
            refuse(WifiTextProblem::RealTimeCommand, std::string(1, c));
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", byte);
            refuse(WifiTextProblem::NotPrintableAscii, code);
        } else if (byte >= 0x80) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            refuse(WifiTextProblem::NotPrintableAscii, std::string(text.substr(i, end - i)));
            i = end - 1;
        }
    }
    if (!check.refused.empty()) {
        check.problem = check.refused.front().problem;
        check.character = check.refused.front().character;
    }
    return check;
}

bool validateIP(std::string_view text) {
    int pieces = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view piece = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (++pieces > 4 || !isOctet(piece))
            return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return pieces == 4;
}

std::optional<std::string> findIpAddress(std::string_view received) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = received.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = received.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (validateIP(line))
            return std::string(line);
        start = end + 1;
    }
}

}  // namespace vexlo::wifi
