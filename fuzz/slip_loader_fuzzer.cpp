// Bytes from the chip: SLIP decoding fed in arbitrary pieces, the response packets inside, and
// the loader link waiting for one response over a port that delivers those bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "esp32/chip_tool.h"
#include "esp32/loader_link.h"
#include "esp32/loader_packet.h"
#include "esp32/slip_framing.h"
#include "fuzz_check.h"
#include "serial/serial_port.h"

using namespace vexlo::flashing;

namespace {

// A port whose received bytes are the fuzz input, handed out in the given piece sizes; once
// they are used up, the device is gone.
class ScriptedPort : public vexlo::serial::SerialPort {
  public:
    ScriptedPort(std::vector<std::uint8_t> bytes, std::vector<std::size_t> pieces)
        : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}

    void open(const std::string&, unsigned) override {}
    void close() override {}
    bool isOpen() const override { return true; }
    std::size_t bytesWaiting() override { return bytes_.size() - position_; }
    std::size_t read(std::uint8_t* buffer, std::size_t maxBytes) override {
        return readFor(buffer, maxBytes, std::chrono::milliseconds(0));
    }
    std::size_t readFor(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds) override {
        if (position_ == bytes_.size())
            throw vexlo::serial::SerialError("device vanished", 5, "Input/output error");
        std::size_t size = next_ < pieces_.size() ? pieces_[next_++] : bytes_.size();
        size = std::min({size, maxBytes, bytes_.size() - position_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), size, buffer);
        position_ += size;
        return size;
    }
    void write(const std::uint8_t*, std::size_t) override {}
    void setBaud(unsigned) override {}
    bool setModemLines(bool, bool) override { return false; }
    bool setDtr(bool) override { return false; }
    bool setRts(bool) override { return false; }
    void discardInput() override {}

  private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t position_ = 0;
    std::size_t next_ = 0;
};

void checkRoundTrips(const std::vector<std::uint8_t>& packet, std::size_t statusBytes) {
    // Encoding then decoding is the identity, whatever the packet holds.
    SlipDecoder decoder;
    const std::vector<std::uint8_t> frame = slipEncode(packet);
    decoder.feed(frame.data(), frame.size());
    std::optional<SlipEvent> event = decoder.next();
    if (packet.empty()) {
        FUZZ_CHECK(!event, "an empty packet gives no frame");  // two delimiters are idle
    } else {
        FUZZ_CHECK(event && event->kind == SlipEvent::Kind::Frame, "an encoded packet decodes");
        FUZZ_CHECK(event->bytes == packet, "SLIP decode(encode(p)) == p");
        FUZZ_CHECK(!decoder.inFrame(), "the frame is closed");
    }
    FUZZ_CHECK(!decoder.next(), "one frame");

    // A response that decodes encodes to a packet that decodes the same.
    LoaderResponse response, again;
    if (!decodeResponse(packet, response, statusBytes)) {
        FUZZ_CHECK(!decodeResponse(encodeResponse(response, statusBytes), again, statusBytes),
                   "a response re-encodes");
        FUZZ_CHECK(again.op == response.op && again.value == response.value &&
                       again.data == response.data && again.status == response.status &&
                       again.error == response.error,
                   "response decode, encode, decode");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto op = static_cast<LoaderOp>(input.ConsumeIntegralInRange<std::uint8_t>(0x02, 0x13));
    // The ROM ends a response with four status bytes, the flasher stub with two.
    const std::size_t statusBytes = input.ConsumeBool() ? kStubStatusBytes : kRomStatusBytes;
    std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (std::size_t& piece : pieces)
        piece = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();

    checkRoundTrips(bytes, statusBytes);

    // Decoding in pieces gives what decoding at once gives.
    SlipDecoder whole, split;
    whole.feed(bytes.data(), bytes.size());
    std::size_t position = 0;
    for (std::size_t piece : pieces) {
        piece = std::min(piece, bytes.size() - position);
        split.feed(bytes.data() + position, piece);
        position += piece;
    }
    split.feed(bytes.data() + position, bytes.size() - position);
    while (auto event = whole.next()) {
        auto other = split.next();
        FUZZ_CHECK(other && other->kind == event->kind && other->bytes == event->bytes,
                   "split feeding gives the same frames");
        if (event->kind == SlipEvent::Kind::Frame) {
            FUZZ_CHECK(!event->bytes.empty(), "no empty frames");
            LoaderResponse response;
            decodeResponse(event->bytes, response, statusBytes);
        }
    }
    FUZZ_CHECK(!split.next(), "split feeding gives no extra frames");
    FUZZ_CHECK(whole.noise() == split.noise(), "split feeding keeps the same noise");

    // The link answers a response to the awaited command with status 0, or fails clearly.
    ScriptedPort port(bytes, pieces);
    LoaderLink link(port, 115200);
    link.setStatusBytes(statusBytes);
    try {
        LoaderResponse response = link.command("fuzz", op, {}, 0, std::chrono::milliseconds(3000));
        FUZZ_CHECK(response.op == static_cast<std::uint8_t>(op), "the response answers the op");
        FUZZ_CHECK(response.status == 0, "a failed status is never success");
    } catch (const FatalError&) {
    } catch (const vexlo::serial::SerialError&) {
    }
    return 0;
}
