#include "wifi/board_network_watch.h"

namespace vexlo::wifi {

namespace {

/// Long enough for any message line; a board that never ends a line cannot grow it further.
constexpr std::size_t kMaxLineLength = 512;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isAllZero(std::string_view address) {
    for (char c : address) {
        if (c != '0' && c != '.' && c != ' ' && c != '\t' && c != '+' && c != '-' && c != '\r')
            return false;
    }
    return true;
}

}  // namespace

void BoardNetworkWatch::reset() {
    state_ = BoardNetwork::Unknown;
    partialLine_.clear();
}

void BoardNetworkWatch::feed(std::string_view piece) {
    for (char c : piece) {
        if (c == '\n' || c == '\r') {
            readLine(partialLine_);
            partialLine_.clear();
        } else if (partialLine_.size() < kMaxLineLength) {
            partialLine_ += c;
        }
    }
}

void BoardNetworkWatch::readLine(std::string_view line) {
    if (startsWith(line, "[MSG:Connected with ")) {
        state_ = BoardNetwork::Joined;
    } else if (startsWith(line, "[MSG:Cannot connect to ") || line == "[MSG:AP Started]" ||
               startsWith(line, "[MSG:Local access point ")) {
        state_ = BoardNetwork::OwnAccessPoint;
    } else if (line == "[MSG:Disconnected]" && state_ == BoardNetwork::Joined) {
        // Left the network; a fall-back prints this too, after "Cannot connect", and is kept.
        state_ = BoardNetwork::Unknown;
    }
}

BoardAddressKind classifyBoardAddress(std::string_view address, BoardNetwork network) {
    if (isAllZero(address))
        return BoardAddressKind::NotConnected;
    if (network == BoardNetwork::OwnAccessPoint)
        return BoardAddressKind::OwnAccessPoint;
    return BoardAddressKind::OnNetwork;
}

}  // namespace vexlo::wifi
