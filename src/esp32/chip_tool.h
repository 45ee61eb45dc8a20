#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "esp32/report_texts.h"
#include "esp32/write_facts.h"

namespace vexlo::flashing {

/// @brief The chip tool failed at the serial port: a message, an error number and an error text.
class SerialPortFailure : public std::runtime_error {
  public:
    SerialPortFailure(const std::string& message, int errorNumber, std::string errorText)
        : std::runtime_error(message),
          errorNumber_(errorNumber),
          errorText_(std::move(errorText)) {}
    int errorNumber() const { return errorNumber_; }
    const std::string& errorText() const { return errorText_; }

  private:
    int errorNumber_;
    std::string errorText_;
};

/// @brief The chip tool gave up: wrong chip, no answer, bad image, refused request, ...
class FatalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// @brief Runs the flashing tool (write_flash, erase_flash) with an esptool-style argument
/// vector; blocks until done; throws SerialPortFailure or FatalError and nothing else. Every text
/// it writes goes to the output sink and carries "Panel-<lane>" for lanes 1 to 4. What
/// write_flash tells about the firmware, the settings and the backup is worded by `texts`; what
/// it found and did goes to `facts`, when given, as far as the run got.
void runFlashTool(const std::vector<std::string>& arguments, int lane,
                  const ReportTexts& texts = ReportTexts{}, WriteFacts* facts = nullptr);

/// @brief Runs the eFuse tool (set_flash_voltage) with an argument vector, with or without a
/// lane; same failure kinds as runFlashTool. A refused burn is worded by `texts`.
void runEfuseTool(const std::vector<std::string>& arguments, std::optional<int> lane,
                  const ReportTexts& texts = ReportTexts{});

}  // namespace vexlo::flashing
