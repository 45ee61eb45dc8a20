#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "esp32/esp_image_format.h"

/// @brief Which application the ESP-IDF second-stage bootloader starts.
namespace vexlo::flashing::esp_image {

/// @brief The otadata partition holds two selection entries of 32 bytes, one per flash sector.
inline constexpr std::size_t kOtaEntrySize = 32;
inline constexpr std::uint32_t kOtaEntrySpacing = 0x1000;

/// @brief The sequence number of a valid otadata entry (not erased, its CRC right, its state
/// neither invalid nor aborted); nothing for any other bytes.
std::optional<std::uint32_t> otaSequence(std::span<const std::uint8_t> entry);

/// @brief The application partition the bootloader starts: the ota slot that the newer valid
/// otadata entry names, else the factory application, else ota_0, else the first application;
/// nullptr when the table lists none. An entry not read is given empty.
const Partition* bootApplication(const PartitionTable& table,
                                 std::span<const std::uint8_t> firstOtaEntry,
                                 std::span<const std::uint8_t> secondOtaEntry);

}  // namespace vexlo::flashing::esp_image
