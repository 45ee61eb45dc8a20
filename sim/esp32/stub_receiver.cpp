#include "stub_receiver.h"

#include <algorithm>

namespace vexlo::sim {

using vexlo::flashing::getU32;
using vexlo::flashing::LoaderRequest;

namespace {
constexpr std::size_t kBufferSize = StubReceiver::kMaxWriteBlock + 64;
constexpr std::size_t kHeaderSize = 8;
}  // namespace

StubReceiver::StubReceiver() {
    // The stub clears its memory when it starts.
    for (auto& buffer : buffers_)
        buffer.assign(kBufferSize, 0);
}

int StubReceiver::receiveByte(std::uint8_t byte, SlipState& state) {
    if (byte == 0xC0) {
        if (state == SlipState::NoFrame) {
            state = SlipState::Frame;
            return kNoByte;
        }
        state = SlipState::NoFrame;
        return kFrameEnd;
    }
    switch (state) {
        case SlipState::NoFrame:
            return kNoByte;
        case SlipState::Frame:
            if (byte == 0xDB) {
                state = SlipState::Escaping;
                return kNoByte;
            }
            return byte;
        case SlipState::Escaping:
            if (byte == 0xDC) {
                state = SlipState::Frame;
                return 0xC0;
            }
            if (byte == 0xDD) {
                state = SlipState::Frame;
                return 0xDB;
            }
            return kNoByte;  // a bad escape: the byte is lost, the escape stays open
    }
    return kNoByte;
}

void StubReceiver::feed(const std::uint8_t* bytes, std::size_t size) {
    input_.insert(input_.end(), bytes, bytes + size);
}

std::optional<LoaderRequest> StubReceiver::nextCommand() {
    while (!input_.empty()) {
        const std::uint8_t byte = input_.front();
        input_.pop_front();
        int result = receiveByte(byte, state_);
        if (result >= 0) {
            buffers_[reading_][read_++] = static_cast<std::uint8_t>(result);
            if (read_ == kBufferSize)
                result = kFrameEnd;  // a buffer filled counts as a frame
        }
        if (result != kFrameEnd)
            continue;
        const std::vector<std::uint8_t>& buffer = buffers_[reading_];
        reading_ = 1 - reading_;
        read_ = 0;
        LoaderRequest request;
        request.op = buffer[1];
        const std::size_t length = buffer[2] | (buffer[3] << 8);
        request.checksum = getU32(&buffer[4]);
        const std::size_t held = std::min(length, kBufferSize - kHeaderSize);
        request.payload.assign(buffer.begin() + kHeaderSize,
                               buffer.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + held));
        return request;
    }
    return std::nullopt;
}

std::optional<StubReceiver::Acknowledgement> StubReceiver::nextAcknowledgement() {
    while (!input_.empty()) {
        const std::uint8_t byte = input_.front();
        input_.pop_front();
        const int result = receiveByte(byte, ackState_);
        if (result >= 0 && ackLength_ < ackBytes_.size())
            ackBytes_[ackLength_++] = static_cast<std::uint8_t>(result);
        if (result != kFrameEnd)
            continue;
        Acknowledgement ack{ackLength_, ackLength_ == 4 ? getU32(ackBytes_.data()) : 0};
        ackState_ = SlipState::NoFrame;
        ackLength_ = 0;
        return ack;
    }
    return std::nullopt;
}

}  // namespace vexlo::sim
