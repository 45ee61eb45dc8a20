#include "esp32/loader_link.h"

#include <algorithm>
#include <cstdio>

#include "esp32/chip_tool.h"

namespace vexlo::flashing {

namespace {

// Responses to other commands that may be skipped while waiting for one (the ROM answers a
// SYNC eight times, and a response may arrive after its request timed out).
constexpr int kMaxSkippedResponses = 100;

std::string statusText(const LoaderResponse& response, std::uint8_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x", response.status, response.error);
    return std::string(text) + ": " + romErrorText(code);
}

}  // namespace

std::chrono::milliseconds timeoutPerMegabyte(double secondsPerMegabyte, std::uint64_t bytes) {
    const double seconds = secondsPerMegabyte * static_cast<double>(bytes) / 1e6;
    const auto scaled = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    return std::max(scaled, kDefaultTimeout);
}

LoaderLink::LoaderLink(vexlo::serial::SerialPort& port, unsigned baud) : port_(port), baud_(baud) {}

void LoaderLink::account(std::size_t bytes) {
    lineSeconds_ += static_cast<double>(bytes) * 10.0 / static_cast<double>(baud_);
}

void LoaderLink::send(LoaderOp op, const std::vector<std::uint8_t>& payload,
                      std::uint32_t checksum) {
    LoaderRequest request{static_cast<std::uint8_t>(op), checksum, payload};
    const std::vector<std::uint8_t> frame = slipEncode(encodeRequest(request));
    port_.write(frame.data(), frame.size());
    bytesSent_ += frame.size();
    account(frame.size());
}

void LoaderLink::sendFrame(const std::vector<std::uint8_t>& bytes) {
    const std::vector<std::uint8_t> frame = slipEncode(bytes);
    port_.write(frame.data(), frame.size());
    bytesSent_ += frame.size();
    account(frame.size());
}

void LoaderLink::sendRaw(const std::vector<std::uint8_t>& bytes) {
    port_.write(bytes.data(), bytes.size());
    bytesSent_ += bytes.size();
    account(bytes.size());
}

std::optional<std::vector<std::uint8_t>> LoaderLink::receiveFrame(
    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[4096];
    while (true) {
        if (auto event = decoder_.next()) {
            if (event->kind == SlipEvent::Kind::BadEscape) {
                char text[64];
                std::snprintf(text, sizeof text, "Invalid SLIP escape (0x%02x, 0x%02x)",
                              event->bytes[0], event->bytes[1]);
                throw FatalError(text);
            }
            return std::move(event->bytes);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const std::size_t got = port_.readFor(buffer, sizeof buffer, left);
        if (got > 0) {
            anyReceived_ = true;
            bytesReceived_ += got;
            account(got);
            decoder_.feed(buffer, got);
        }
    }
}

std::optional<LoaderResponse> LoaderLink::receive(LoaderOp op, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int skipped = 0;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto frame = receiveFrame(std::max(left, std::chrono::milliseconds(0)));
        if (!frame)
            return std::nullopt;
        LoaderResponse response;
        if (auto problem = decodeResponse(*frame, response, statusBytes_)) {
            throw FatalError(problem->text + ": possible serial noise or corruption");
        }
        if (response.op == static_cast<std::uint8_t>(op))
            return response;
        // A chip that was still starting answers each SYNC it queued eight times: however
        // many, they are no sign of a chip out of step.
        if (response.op == static_cast<std::uint8_t>(LoaderOp::Sync))
            continue;
        if (++skipped > kMaxSkippedResponses) {
            throw FatalError("The chip keeps answering other commands than " +
                             loaderOpName(static_cast<std::uint8_t>(op)));
        }
    }
}

LoaderResponse LoaderLink::command(std::string_view what, LoaderOp op,
                                   const std::vector<std::uint8_t>& payload, std::uint32_t checksum,
                                   std::chrono::milliseconds timeout) {
    send(op, payload, checksum);
    auto response = receive(op, timeout);
    if (!response) {
        throw FatalError("Failed to " + std::string(what) +
                         ": timed out waiting for the answer to " +
                         loaderOpName(static_cast<std::uint8_t>(op)));
    }
    if (response->status != 0) {
        throw FatalError("Failed to " + std::string(what) + " (result was " +
                         statusText(*response, failureCode(*response)) + ")");
    }
    return *response;
}

void LoaderLink::setBaud(unsigned baud) {
    port_.setBaud(baud);
    baud_ = baud;
}

void LoaderLink::takeWaitingInput() {
    std::uint8_t buffer[4096];
    while (port_.bytesWaiting() > 0) {
        const std::size_t got = port_.readFor(buffer, sizeof buffer, std::chrono::milliseconds(0));
        if (got == 0)
            break;
        anyReceived_ = true;
        bytesReceived_ += got;
        account(got);
        decoder_.feed(buffer, got);
    }
    while (decoder_.next()) {
    }
}

void LoaderLink::discardInput() {
    port_.discardInput();
    decoder_.reset();
    anyReceived_ = false;
}

}  // namespace vexlo::flashing
