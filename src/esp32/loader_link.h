#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "esp32/loader_packet.h"
#include "esp32/slip_framing.h"
#include "serial/serial_port.h"

namespace vexlo::flashing {

/// @brief Requests and responses of the ROM bootloader over one serial port: SLIP framing,
/// matching each response to its request, timeouts and status checks.
///
/// Protocol trouble (bad frames, timeouts, a failed status) throws FatalError; trouble of the
/// port itself leaves as vexlo::serial::SerialError.
class LoaderLink {
  public:
    LoaderLink(vexlo::serial::SerialPort& port, unsigned baud);

    /// @brief Sends a request and waits for its response; `what` names the action in errors
    /// ("write compressed data to flash"). A status other than 0 is a FatalError.
    LoaderResponse command(std::string_view what, LoaderOp op,
                           const std::vector<std::uint8_t>& payload, std::uint32_t checksum,
                           std::chrono::milliseconds timeout);
    /// @brief Sends a request without waiting.
    void send(LoaderOp op, const std::vector<std::uint8_t>& payload, std::uint32_t checksum);
    /// @brief Sends bytes as one SLIP frame of their own, not a request (the acknowledgements
    /// of READ_FLASH data).
    void sendFrame(const std::vector<std::uint8_t>& bytes);
    /// @brief Sends bytes as they are, unframed (a lone frame delimiter).
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    /// @brief Waits for the next response to `op`; nothing on timeout. Responses to other
    /// commands (late echoes of earlier ones) are skipped.
    std::optional<LoaderResponse> receive(LoaderOp op, std::chrono::milliseconds timeout);
    /// @brief Waits for the next SLIP frame, whatever it holds (the stub's greeting); nothing on
    /// timeout.
    std::optional<std::vector<std::uint8_t>> receiveFrame(std::chrono::milliseconds timeout);
    /// @brief How many status bytes end a response: four from the ROM, two from the stub.
    void setStatusBytes(std::size_t count) { statusBytes_ = count; }
    /// @brief The error code of a failed response: the ROM sends a status of 1 and then the
    /// code, the stub the code first.
    std::uint8_t failureCode(const LoaderResponse& response) const {
        return statusBytes_ == kStubStatusBytes ? response.status : response.error;
    }

    /// @brief Switches the local side of the line to another baud rate.
    void setBaud(unsigned baud);
    unsigned baud() const { return baud_; }
    /// @brief Drops unread input, both in the port and in the decoder.
    void discardInput();
    /// @brief Reads what is waiting without waiting for more: the frames in it are dropped, the
    /// text outside frames (a boot text) is kept in noise().
    void takeWaitingInput();
    /// @brief Forgets the text received outside frames so far.
    void forgetNoise() { decoder_.forgetNoise(); }
    /// @brief Whether any byte at all arrived since the last discardInput().
    bool anyReceived() const { return anyReceived_; }
    /// @brief Text received outside frames since the last discardInput() (boot messages).
    const std::string& noise() const { return decoder_.noise(); }

    vexlo::serial::SerialPort& port() { return port_; }

    /// @brief Bytes on the wire so far, both directions, and the time the line needed for them
    /// at the baud rates in force (10 bit times per byte).
    std::uint64_t bytesSent() const { return bytesSent_; }
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    double lineSeconds() const { return lineSeconds_; }

  private:
    void account(std::size_t bytes);

    vexlo::serial::SerialPort& port_;
    unsigned baud_;
    SlipDecoder decoder_;
    std::size_t statusBytes_ = kRomStatusBytes;
    bool anyReceived_ = false;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    double lineSeconds_ = 0.0;
};

/// @brief A timeout proportional to the bytes handled, never below the default of 3 s.
std::chrono::milliseconds timeoutPerMegabyte(double secondsPerMegabyte, std::uint64_t bytes);

/// @brief Default timeout of a command.
inline constexpr std::chrono::milliseconds kDefaultTimeout{3000};

}  // namespace vexlo::flashing
