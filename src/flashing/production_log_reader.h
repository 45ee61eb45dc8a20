#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flashing/production_log.h"

namespace vexlo::flashing {

/// @brief The rows of a production log, oldest first, read by the names in its header (so a log
/// with more columns reads the same). Rows that cannot be read are skipped; a missing or
/// unreadable file has none.
std::vector<ProductionLogEntry> readProductionLog(const std::filesystem::path& file);

/// @brief One CSV line's fields (quoted fields may hold commas and doubled quotes).
std::vector<std::string> csvFields(const std::string& line);

/// @brief A moment written as localTimeWithOffset() writes it; nothing for another text.
std::optional<std::chrono::system_clock::time_point> parseTimeWithOffset(const std::string& text);

/// @brief The start of the local day the moment falls in.
std::chrono::system_clock::time_point startOfLocalDay(std::chrono::system_clock::time_point moment);

}  // namespace vexlo::flashing
