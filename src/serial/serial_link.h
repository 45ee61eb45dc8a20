#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "serial/serial_port.h"

namespace vexlo::serial {

/// @brief A text link to the board over one serial port, with one reader thread per open link.
///
/// Owned by a window (through SerialLinkFrame) and driven from its GUI thread: open(), then
/// startReader(); send() commands; close() ends the link. The reader blocks in the port read,
/// takes everything waiting (at most 2048 bytes a read), drops bytes above 0x7F and hands each
/// piece to the `received` callback, in order. Callbacks run on the reader thread: they must
/// only post to the GUI thread, never call back into the link.
///
/// A port error while reading ends the reader and is reported once through `readFailed`
/// (unless close() caused it); the port stays open until its owner closes it. close() sets the
/// stop flag, closes the port (which releases a blocked read) and waits for the reader, so a
/// connect right after a disconnect never leaves two readers.
class SerialLink {
  public:
    /// @brief The line speed the board talks at.
    static constexpr unsigned kBaud = 115200;
    /// @brief The most bytes the reader takes in one read.
    static constexpr std::size_t kMaxRead = 2048;

    struct Callbacks {
        /// @brief A decoded piece of received text (reader thread).
        std::function<void(std::string piece)> received;
        /// @brief The reader ended on a port error (reader thread); session as startReader gave.
        std::function<void(unsigned session, const SerialError& error)> readFailed;
    };

    explicit SerialLink(std::unique_ptr<SerialPort> port = makeSerialPort());
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    /// @brief Sets the callbacks the next startReader() gives its reader.
    void setCallbacks(Callbacks callbacks);

    /// @brief Opens the port (8N1, no flow control, DTR and RTS asserted); throws SerialError.
    /// An empty device name fails like a missing device.
    void open(const std::string& device, unsigned baud = kBaud);
    /// @brief Clears the stop flag and starts the reader (after waiting for an earlier one);
    /// answers the new session number.
    unsigned startReader();
    /// @brief Sets the stop flag, closes the port and waits for the reader; throws SerialError
    /// if closing fails (the link counts as closed all the same).
    void close();
    /// @brief Whether the port is open (the link keeps no state of its own).
    bool isOpen() const;
    /// @brief The session of the latest reader; a readFailed of an older session is stale.
    unsigned session() const { return session_.load(); }

    /// @brief Sends the text as ASCII (other characters dropped) in one write; does nothing when
    /// the port is closed; throws SerialError when the write fails.
    void send(std::string_view text);

    /// @brief The bytes as text, every byte above 0x7F dropped.
    static std::string decodeAscii(const std::uint8_t* data, std::size_t size);
    /// @brief The UTF-8 text without its non-ASCII characters.
    static std::string encodeAscii(std::string_view text);

    /// @brief The port itself (for a window's own use of the open port).
    SerialPort& port() { return *port_; }

  private:
    void receiveData(unsigned session, Callbacks callbacks);
    void joinReader();

    std::unique_ptr<SerialPort> port_;
    Callbacks callbacks_;
    std::atomic<bool> receiveProgressStop_{true};
    std::atomic<unsigned> session_{0};
    std::thread receiveProcess_;
};

}  // namespace vexlo::serial
