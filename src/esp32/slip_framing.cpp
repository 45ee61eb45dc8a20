#include "esp32/slip_framing.h"

namespace vexlo::flashing {

namespace {
constexpr std::size_t kNoiseLimit = 4096;
}

std::vector<std::uint8_t> slipEncode(const std::vector<std::uint8_t>& packet) {
    std::vector<std::uint8_t> out;
    out.reserve(packet.size() + packet.size() / 64 + 4);
    out.push_back(kSlipEnd);
    for (std::uint8_t byte : packet) {
        if (byte == kSlipEnd) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEnd);
        } else if (byte == kSlipEsc) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEsc);
        } else {
            out.push_back(byte);
        }
    }
    out.push_back(kSlipEnd);
    return out;
}

void SlipDecoder::feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (!inFrame_) {
            if (byte == kSlipEnd) {
                inFrame_ = true;
                current_.clear();
                escaped_ = spoiled_ = false;
            } else {
                if (noise_.size() >= kNoiseLimit)  // the latest text is what tells
                    noise_.erase(0, kNoiseLimit / 2);
                noise_.push_back(static_cast<char>(byte));
            }
            continue;
        }
        if (byte == kSlipEnd) {
            if (current_.empty() && !escaped_ && !spoiled_)
                continue;  // idle: a fresh start
            if (escaped_ && !spoiled_) {
                ready_.push_back({SlipEvent::Kind::BadEscape, {kSlipEsc, kSlipEnd}});
            } else if (!spoiled_) {
                ready_.push_back({SlipEvent::Kind::Frame, std::move(current_)});
            }
            current_.clear();
            inFrame_ = escaped_ = spoiled_ = false;
            continue;
        }
        if (spoiled_)
            continue;
        if (escaped_) {
            escaped_ = false;
            if (byte == kSlipEscEnd) {
                current_.push_back(kSlipEnd);
            } else if (byte == kSlipEscEsc) {
                current_.push_back(kSlipEsc);
            } else {
                ready_.push_back({SlipEvent::Kind::BadEscape, {kSlipEsc, byte}});
                spoiled_ = true;
            }
        } else if (byte == kSlipEsc) {
            escaped_ = true;
        } else {
            current_.push_back(byte);
        }
    }
}

std::optional<SlipEvent> SlipDecoder::next() {
    if (ready_.empty())
        return std::nullopt;
    SlipEvent event = std::move(ready_.front());
    ready_.pop_front();
    return event;
}

void SlipDecoder::reset() {
    ready_.clear();
    current_.clear();
    noise_.clear();
    inFrame_ = escaped_ = spoiled_ = false;
}

}  // namespace vexlo::flashing
