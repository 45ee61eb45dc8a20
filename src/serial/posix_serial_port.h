#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "serial/serial_port.h"

namespace vexlo::serial {

/// @brief The serial port on POSIX systems: termios, with poll() on the device and a wake-up
/// pipe so that close() from another thread releases a blocked read or write at once.
class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort() = default;
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void open(const std::string& device, unsigned baud) override;
    void close() override;
    bool isOpen() const override { return open_.load(); }

    std::size_t bytesWaiting() override;
    std::size_t read(std::uint8_t* buffer, std::size_t maxBytes) override;
    std::size_t readFor(std::uint8_t* buffer, std::size_t maxBytes,
                        std::chrono::milliseconds timeout) override;
    void write(const std::uint8_t* data, std::size_t size) override;

    void setBaud(unsigned baud) override;
    bool setModemLines(bool dtr, bool rts) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    void discardInput() override;

  private:
    class Use;

    std::size_t readWithin(std::uint8_t* buffer, std::size_t maxBytes, int timeoutMs);
    void applyBaud(int fd, unsigned baud);

    std::mutex mutex_;
    std::condition_variable idle_;
    int fd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int users_ = 0;
    bool closing_ = false;
    std::atomic<bool> open_{false};
    std::string device_;
};

}  // namespace vexlo::serial
