#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace vexlo::bench {

/// @brief Writes firmwareImage(size) into `folder` as "firmware.bin"; answers its path.
std::filesystem::path writeFirmwareImage(const std::filesystem::path& folder, std::size_t size);

/// @brief The key=value lines of a simulator's --stats file (empty when there is none).
std::map<std::string, double> readSimStats(const std::filesystem::path& file);

/// @brief Seconds from `start` to now.
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace vexlo::bench
