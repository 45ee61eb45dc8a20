/*
 * Answers command lines as a Grbl controller with [ESP] network commands does, without moving
 * anything. handleLine() sorts them: [ESPn] lines go to espCommand() unchanged, lines starting
 * with $ go to settingCommand() in capitals and without blanks, and the rest get a plain ok. No
 * call waits or sends; a reply is a BoardResponse of texts with delays and a busy time, which the
 * caller must play out. Changed settings and network data raise a flag that the take functions
 * return and clear, so the caller knows when to save.
 */
#include "grbl_board.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexlo::sim {

namespace {

using std::chrono::milliseconds;

// Clients see these numbers as error:N; errorText() turns only kOk into "ok".
constexpr int kOk = 0;
constexpr int kBadNumberFormat = 2;
constexpr int kInvalidStatement = 3;
constexpr int kNegativeValue = 4;
constexpr int kSettingStepPulseMin = 6;
constexpr int kIdleError = 8;
constexpr int kSoftLimitError = 10;
constexpr int kOutOfRange = 80;
constexpr int kRejectedValue = 81;

/// Grbl's number reader: optional sign, digits with one optional point, nothing else.
bool readNumber(const std::string& text, double& value) {
    // The text is checked before strtod because strtod would also take exponents, hexadecimal and
    // "inf". A lone sign or point is refused for want of a digit, and value is untouched on
    // failure.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// Settings held in one byte: above 255 the ESP32 board refuses the value, while the classic one
// wraps it.
bool isEightBit(int key) {
    return key == 1 || key == 2 || key == 3 || key == 10 || key == 23;
}
// On/off settings: storeSetting() keeps any value other than 0 as "1".
bool isSwitch(int key) {
    return key == 4 || key == 5 || key == 6 || key == 13 || key == 20 || key == 21 || key == 22 ||
           key == 32;
}

}  // namespace

GrblBoard::GrblBoard(BoardSettings settings, BoardBehaviour behaviour)
    : settings_(std::move(settings)), behaviour_(std::move(behaviour)) {}

std::string GrblBoard::line(const std::string& text) const {
    return text + (behaviour_.lfOnly ? "\n" : "\r\n");
}

BoardResponse GrblBoard::answer(const std::string& text) const {
    BoardResponse response;
    response.outputs.push_back({milliseconds(0), line(text)});
    return response;
}

static std::string errorText(int code) {
    return code == kOk ? "ok" : "error:" + std::to_string(code);
}

std::string GrblBoard::statusReport() const {
    return line(std::string("<") + (holding_ ? "Hold:0" : "Idle") +
                "|MPos:0.000,0.000,0.000|FS:0,0>");
}

std::string GrblBoard::banner() const {
    std::string text = line("") + line("Grbl 1.3a ['$' for help]");
    if (!behaviour_.classic)
        text += line("[MSG:'$H'|'$X' to unlock]");
    return text;
}

bool GrblBoard::takeSettingsChanged() {
    bool changed = settingsChanged_;
    settingsChanged_ = false;
    return changed;
}

bool GrblBoard::takeWifiChanged() {
    bool changed = wifiChanged_;
    wifiChanged_ = false;
    return changed;
}

BoardResponse GrblBoard::handleLine(const std::string& text) {
    if (text.rfind("[ESP", 0) == 0) {
        auto close = text.find(']');
        // Position 4 is where the first digit belongs, so "[ESP]" is refused here. all_of would
        // accept its empty number.
        if (close != std::string::npos && close > 4) {
            std::string digits = text.substr(4, close - 4);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                // The argument keeps its blanks and small letters, which matter in network names
                // and passwords. That is why these lines are handled before the clean-up below.
                return espCommand(std::atoi(digits.c_str()), text.substr(close + 1));
            }
        }
        return answer(errorText(kInvalidStatement));
    }

    // Grbl drops blanks and reads letters as capitals.
    std::string compact;
    // "$10 = 3" becomes "$10=3" and "$x" becomes "$X", so settingCommand() compares against one
    // form only.
    for (char c : text) {
        if (c != ' ' && c != '\t')
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (compact.empty())
        return answer("ok");
    if (compact[0] == '$')
        return settingCommand(compact);
    return answer("ok");  // G-code: accepted, nothing moves here
}

BoardResponse GrblBoard::settingCommand(const std::string& text) {
    if (text == "$$") {
        BoardResponse response;
        std::string listing;
        for (const auto& [key, value] : settings_.values()) {
            listing += line("$" + std::to_string(key) + "=" + value);
        }
        // Listing and ok form one output, so no delay can fall between them.
        if (behaviour_.listingOk)
            listing += line("ok");
        response.outputs.push_back({milliseconds(0), listing});
        return response;
    }
    if (text == "$X")
        return answer("ok");
    if (text == "$I") {
        BoardResponse response = answer("[VER:1.3a.20230101:]");
        response.outputs.push_back({milliseconds(0), line("[OPT:VNMZHSLPI,15,128]") + line("ok")});
        return response;
    }
    if (text == "$G") {
        BoardResponse response = answer("[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]");
        response.outputs.push_back({milliseconds(0), line("ok")});
        return response;
    }

    auto equals = text.find('=');
    if (equals == std::string::npos)
        return answer(errorText(kInvalidStatement));
    // Both numbers are checked for form before the key is looked up: "$999=x" gives error 2, while
    // "$999=1" gives error 3 if the listing has no 999.
    double key = 0;
    if (!readNumber(text.substr(1, equals - 1), key))
        return answer(errorText(kBadNumberFormat));
    double value = 0;
    if (!readNumber(text.substr(equals + 1), value))
        return answer(errorText(kBadNumberFormat));
    if (key != std::floor(key) || !settings_.has(static_cast<int>(key))) {
        return answer(errorText(kInvalidStatement));
    }
    // Nothing is stored during a feed hold; the listing and the other queries above still answer.
    if (holding_)
        return answer(errorText(kIdleError));
    int status = storeSetting(static_cast<int>(key), value);
    BoardResponse response;
    // Storing a setting in flash holds the line up before the reply comes.
    response.outputs.push_back(
        {status == kOk ? behaviour_.storeStall : milliseconds(0), line(errorText(status))});
    // The board stays busy as long as the reply is delayed, so the next line is taken up only when
    // the ok is due. A refused value costs no time.
    response.busy = status == kOk ? behaviour_.storeStall : milliseconds(0);
    return response;
}

// Checks the value, stores it in the form the listing uses and returns an error code; on an error
// nothing changes. The key must exist, since looking up a missing one throws.
int GrblBoard::storeSetting(int key, double value) {
    if (value < 0)
        return kNegativeValue;
    if (key == 0 && value < 3)
        return behaviour_.classic ? kSettingStepPulseMin : kOutOfRange;
    if (isEightBit(key) && value > 255 && !behaviour_.classic)
        return kOutOfRange;
    // Soft limits ($20) need homing ($22) switched on first. A listing without $22 skips the
    // check.
    if (key == 20 && value != 0 && settings_.has(22) &&
        std::atof(settings_.value(22).c_str()) == 0) {
        return kSoftLimitError;
    }
    // The present text decides the format: where "250.000" stands, 80.5 is stored as "80.500", and
    // where "10" stands, 2.9 is stored as "2".
    const std::string& old = settings_.value(key);
    std::string stored;
    if (isSwitch(key)) {
        stored = value != 0 ? "1" : "0";
    } else if (old.find('.') != std::string::npos) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3f", value);
        stored = buffer;
    } else {
        // Integer settings keep the whole part; the classic 8-bit ones wrap around.
        auto whole = static_cast<long long>(value);
        // Only classic mode gets here with more than 255: 300 is stored as 44.
        if (isEightBit(key))
            whole %= 256;
        stored = std::to_string(whole);
    }
    settings_.set(key, stored);
    // Raised even if the new value equals the old one, so the caller saves again.
    settingsChanged_ = true;
    return kOk;
}

BoardResponse GrblBoard::espCommand(int number, const std::string& argument) {
    switch (number) {
        case 100:
            // A network name has 1 to 32 bytes.
            if (argument.empty() || argument.size() > 32)
                return answer(errorText(kBadNumberFormat));
            ssid_ = argument;
            wifiChanged_ = true;
            return answer("ok");
        case 101:
            // No password at all is an open network.
            if (!argument.empty() && (argument.size() < 8 || argument.size() > 64))
                return answer(errorText(kBadNumberFormat));
            password_ = argument;
            wifiChanged_ = true;
            return answer("ok");
        case 110:
            if (argument != "NONE" && argument != "STA" && argument != "AP" && argument != "BT") {
                return answer(errorText(kRejectedValue));
            }
            // Takes effect at the next [ESP115]ON, which reads the mode; the address and radio
            // state stay as they are until then.
            mode_ = argument;
            return answer("ok");
        case 131: {
            double port = 0;
            if (!readNumber(argument, port) || port < 1 || port > 65001 ||
                port != std::floor(port)) {
                return answer(errorText(kRejectedValue));
            }
            return answer("ok");
        }
        case 111: {
            if (behaviour_.oldIpReply) {
                BoardResponse response;
                // Bypasses line(), so this reply ends with LF alone whatever line ending is set.
                response.outputs.push_back({milliseconds(0), ip_ + "\n"});
                return response;
            }
            BoardResponse response = answer(ip_);
            response.outputs.push_back({milliseconds(0), line("ok")});
            return response;
        }
        case 115: {
            if (argument.empty()) {
                BoardResponse response = answer(radioOn_ ? "ON" : "OFF");
                response.outputs.push_back({milliseconds(0), line("ok")});
                return response;
            }
            if (argument == "OFF") {
                radioOn_ = false;
                ip_ = "0.0.0.0";
                return answer("ok");
            }
            if (argument != "ON")
                return answer(errorText(kRejectedValue));
            radioOn_ = true;
            BoardResponse response;
            if (mode_ == "NONE") {
                ip_ = "0.0.0.0";
                return answer("ok");
            }
            if (mode_ == "AP" || mode_ == "BT") {
                ip_ = "192.168.0.1";
                return answer("ok");
            }
            const milliseconds step(250);
            // One message per 250 ms, and at least one. The default 1500 ms gives 6 messages, at 0
            // to 1250 ms, and the outcome follows at 1500 ms.
            const auto steps = std::max<long long>(1, behaviour_.connectTime / step);
            for (long long i = 0; i < steps; ++i) {
                response.outputs.push_back(
                    {i == 0 ? milliseconds(0) : step, line("[MSG:Connecting.]")});
            }
            // The password is not checked: a stored name is enough unless failure was asked for.
            bool connects = !behaviour_.wifiFails && !ssid_.empty();
            if (connects) {
                // Set at once, though the connection is reported later. The caller takes no
                // further line until the busy time is over, so [ESP111] cannot show the address
                // early.
                ip_ = behaviour_.stationIp;
                // The ok comes before the message with the address, which follows 100 ms later,
                // when the board is already free for the next line.
                response.outputs.push_back({step, line("ok")});
                response.outputs.push_back(
                    {milliseconds(100), line("[MSG:Connected with " + ip_ + "]")});
            } else {
                // The radio stays on as an access point, and the command still ends with ok, so a
                // client must read the messages to notice the failure.
                ip_ = "192.168.0.1";
                response.outputs.push_back({step, line("[MSG:Cannot connect to " + ssid_ + "]")});
                response.outputs.push_back(
                    {milliseconds(0), line("[MSG:AP Started]") + line("ok")});
            }
            response.busy = step * steps;
            return response;
        }
        default:
            return answer(errorText(kInvalidStatement));
    }
}

}  // namespace vexlo::sim
