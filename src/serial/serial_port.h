#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vexlo::serial {

/// @brief A failure of the serial port: a message, the system's error number and its text.
class SerialError : public std::runtime_error {
  public:
    SerialError(const std::string& message, int errorNumber, std::string errorText)
        : std::runtime_error(message),
          errorNumber_(errorNumber),
          errorText_(std::move(errorText)) {}
    int errorNumber() const { return errorNumber_; }
    const std::string& errorText() const { return errorText_; }

  private:
    int errorNumber_;
    std::string errorText_;
};

/// @brief A read or write ended because close() was called (from this or another thread).
class PortClosedError : public SerialError {
  public:
    explicit PortClosedError(const std::string& message) : SerialError(message, 0, "port closed") {}
};

/// @brief One serial port: 8N1, no flow control, DTR and RTS asserted on open.
///
/// All calls come from one thread, except close(), which may come from any thread and releases
/// a read blocked in another thread at once.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    /// @brief Opens the device (e.g. "/dev/ttyUSB0", "COM5") at the given baud; throws SerialError.
    virtual void open(const std::string& device, unsigned baud) = 0;
    /// @brief Closes the port; safe to call when closed and from another thread than the reader.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    /// @brief Number of received bytes waiting to be read; throws SerialError.
    virtual std::size_t bytesWaiting() = 0;
    /// @brief Blocks until at least one byte arrived, returns up to maxBytes; throws SerialError on
    /// an error and on a vanished device, PortClosedError when the port is closed meanwhile.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t maxBytes) = 0;
    /// @brief Like read(), but returns 0 when nothing arrived within the timeout.
    virtual std::size_t readFor(std::uint8_t* buffer, std::size_t maxBytes,
                                std::chrono::milliseconds timeout) = 0;
    /// @brief Writes every byte (blocking until written); throws SerialError.
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;

    /// @brief Changes the baud rate of the open port; throws SerialError.
    virtual void setBaud(unsigned baud) = 0;
    /// @brief Sets DTR and RTS together, in one call where the system has one (TIOCMSET), so
    /// that the adapter sees no state between the old and the new; answers false when the
    /// device has no modem lines (a pseudo-terminal).
    virtual bool setModemLines(bool dtr, bool rts) = 0;
    /// @brief Sets DTR alone (RTS as last set); false without modem lines.
    virtual bool setDtr(bool on) = 0;
    /// @brief Sets RTS alone (DTR as last set); false without modem lines.
    virtual bool setRts(bool on) = 0;
    /// @brief Drops whatever was received and not read yet.
    virtual void discardInput() = 0;
};

/// @brief The platform's serial port (termios on POSIX, the COM API on Windows), closed.
std::unique_ptr<SerialPort> makeSerialPort();

}  // namespace vexlo::serial
