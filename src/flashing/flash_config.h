#pragma once

#include <string>
#include <vector>

#include "esp32/report_texts.h"
#include "flashing/summary_texts.h"

namespace vexlo::flashing {

/// @brief What one flash worker run is to do: write an image, erase the flash, or burn the
/// flash-voltage eFuses.
struct FlashConfig {
    bool isUpload = true;   ///< flash job
    bool isBurn = false;    ///< eFuse job (never set together with isUpload)
    int num = 0;            ///< lane: 0 for the single-port window, 1 to 4 for production lanes
    std::string port;       ///< serial port device name
    std::string baud;       ///< baud rate as decimal text (flash jobs)
    std::string flashSize;  ///< "4MB", "8MB" or "16MB" (flash jobs)
    std::string mode;       ///< flash mode, "dout" (flash jobs)
    std::string spiSpeed;   ///< SPI speed as the windows' choice shows it, "80MHz" (flash jobs)
    std::string firmware;   ///< path of the image file (flash jobs)
    bool erase_before_flash = false;  ///< set by the windows; not passed on to the tool
    bool keepSettings = false;     ///< flash jobs: leave the board's settings and WiFi (--keep-nvs)
    std::string backupFolder;      ///< flash jobs: back the whole flash up there first (UTF-8)
    bool restartWhenDone = false;  ///< flash jobs: reset the board into its new firmware at the end
    ReportTexts texts;             ///< how the tool words what it tells, in the window's language
    SummaryTexts summaryTexts;     ///< how the summary after the job is worded, likewise
};

/// @brief The kind of job a record describes.
enum class FlashJobKind { Flash, Efuse, Erase };

/// @brief A fresh record: a flash job on lane 0 with nothing else filled in.
FlashConfig loadConfig();

/// @brief Flash if isUpload; otherwise eFuse if isBurn; otherwise erase.
FlashJobKind jobKind(const FlashConfig& config);

/// @brief The chip tool's --flash_freq value of an SPI speed choice ("80MHz" gives "80m");
/// "keep" for a text that is none of the choices.
std::string flashFreqArgument(const std::string& spiSpeed);

/// @brief The chip tool argument vector of the record's kind of job.
std::vector<std::string> toolArguments(const FlashConfig& config);

/// @brief The vector's elements joined by single blanks.
std::string joinArguments(const std::vector<std::string>& arguments);

}  // namespace vexlo::flashing
