#include "wifi/wifi_checks.h"

namespace vexlo::wifi {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

WifiTextProblem checkWifiText(std::string_view text) {
    if (characterCount(text) > kMaxWifiTextLength)
        return WifiTextProblem::TooLong;
    for (char c : text) {
        if (!isLetter(c) && !isDigit(c))
            return WifiTextProblem::NotLettersAndDigits;
    }
    return WifiTextProblem::None;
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
