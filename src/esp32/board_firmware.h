#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "esp32/app_description.h"
#include "esp32/esp32_chip.h"
#include "esp32/esp_image_format.h"
#include "esp32/image_segment.h"
#include "esp32/report_texts.h"

namespace vexlo::flashing {

/// @brief What a board's flash says about its firmware.
struct BoardFirmware {
    /// The partition table at 0x8000, when one is there (it may be damaged).
    std::optional<esp_image::PartitionTable> table;
    /// The application the board's bootloader starts, when there is a bootloader and an
    /// application with its description.
    std::optional<AppDescription> application;
};

/// @brief Reads `size` bytes of the board's flash from `address`.
using FlashReader =
    std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t size)>;

/// @brief Reads only what tells it: the bootloader's header, the partition table, the otadata
/// entries and the first bytes of the application that starts; nothing past `flashSize`.
BoardFirmware readBoardFirmware(const FlashReader& read, std::uint32_t flashSize);
BoardFirmware readBoardFirmware(Esp32Chip& chip, std::uint32_t flashSize);

/// @brief The application the bytes about to be written make the board start (by their own
/// partition table), or the application image that a segment begins with.
std::optional<AppDescription> imageFirmware(const std::vector<ImageSegment>& image);

/// @brief "On the board: ...", "In the file: ..." and, when the two projects differ, a warning.
std::vector<std::string> firmwareLines(const std::optional<AppDescription>& board,
                                       const std::optional<AppDescription>& file,
                                       const ReportTexts& texts);

}  // namespace vexlo::flashing
