#pragma once

#include <mutex>
#include <string>

#include "esp32/report_texts.h"
#include "serial/serial_port.h"

namespace vexlo::flashing {

/// @brief What a look at a port found.
struct ChipLook {
    enum class Outcome {
        Chip,        ///< an ESP32 answered in its loader (ROM or a running flasher stub)
        NoAnswer,    ///< the port opened, but no ESP32 answered
        NoPort,      ///< no such port (any more): nothing plugged in there
        PortBusy,    ///< another program (or job) holds the port, or this user may not open it
        PortFailed,  ///< the port failed otherwise
        Cancelled,   ///< cancel() ended the look
    };
    Outcome outcome = Outcome::NoAnswer;
    std::string mac;                  ///< Chip: "24:0a:c4:12:34:56"
    bool flashVoltageBurned = false;  ///< Chip: the three 3.3 V flash voltage eFuses are burned
    std::string message;              ///< otherwise: one line that says why
    /// NoAnswer: the chip started its firmware instead of its loader (the message advises).
    bool firmwareStarted = false;
};

/// @brief A light look at a port: is an ESP32 there, which one, are its flash voltage eFuses
/// burned. It opens the port, resets into the loader where the port has modem lines, syncs
/// (with the ROM at 115200 baud, or a flasher stub left at 921600), reads the chip-detect word,
/// the MAC and eFuse word 4, and closes the port. It never writes to the chip: no register, no
/// flash, no eFuse, no baud change. It resets as a write does, with each of the resets' holds
/// once; a board that starts its firmware instead is told with the advice from `texts`.
class ChipProbe {
  public:
    explicit ChipProbe(ReportTexts texts = {}) : texts_(std::move(texts)) {}
    ChipProbe(const ChipProbe&) = delete;
    ChipProbe& operator=(const ChipProbe&) = delete;

    /// @brief Looks at the device; blocks for at most about 2 s with no chip there. Never
    /// throws.
    ChipLook look(const std::string& device);
    /// @brief From any thread: ends a look under way at once, and every later one before it
    /// starts (both answer Cancelled).
    void cancel();

  private:
    const ReportTexts texts_;
    std::mutex mutex_;
    vexlo::serial::SerialPort* port_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace vexlo::flashing
