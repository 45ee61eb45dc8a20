#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "serial/serial_port.h"
#include "serial/windows_modem_lines.h"

namespace vexlo::serial {

/// @brief The serial port on Windows: the COM API with overlapped I/O; close() signals a cancel
/// event that releases a read or write blocked in another thread at once.
class WindowsSerialPort : public SerialPort {
  public:
    WindowsSerialPort() = default;
    ~WindowsSerialPort() override;
    WindowsSerialPort(const WindowsSerialPort&) = delete;
    WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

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

    std::size_t readWithin(std::uint8_t* buffer, std::size_t maxBytes, DWORD timeoutMs);
    bool lineCall(LineCall call);

    std::mutex mutex_;
    std::condition_variable idle_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE cancel_ = nullptr;
    int users_ = 0;
    bool closing_ = false;
    std::atomic<bool> open_{false};
    std::string device_;
    // The modem lines as last set (kept through a baud change), changed in the order the
    // drivers need.
    WindowsModemLines lines_{[this](LineCall call) { return lineCall(call); }};
};

}  // namespace vexlo::serial
