#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vexlo::flashing {

/// @brief One ended lane run, as the production log records it.
struct ProductionLogEntry {
    std::chrono::system_clock::time_point ended;
    int lane = 0;
    std::string port;
    std::string mac;       ///< empty when the run never got that far
    std::string efuse;     ///< "burned", "already burned", "failed" or empty
    std::string image;     ///< the image's file name, empty when no write started
    std::string imageMd5;  ///< 32 hex digits, empty when no write started
    std::string result;    ///< "passed", "failed" or "checked" (eFuse check without a write)
    double seconds = 0;
};

/// @brief The first line of a new log file.
std::string productionLogHeader();

/// @brief One record as a CSV line (local date and time), ended by a line feed; fields that
/// hold a comma, a quote or a line end are quoted.
std::string productionLogLine(const ProductionLogEntry& entry);

/// @brief The log's file name in the given folder (the user's documents or home folder).
std::filesystem::path productionLogPath(const std::filesystem::path& folder);

/// @brief The MD5 of a file's bytes as 32 hex digits; nothing when it cannot be read.
std::optional<std::string> fileMd5(const std::filesystem::path& file);

/// @brief The production log: a CSV file that grows by one line per ended lane run and gets
/// its header when it is created.
class ProductionLog {
  public:
    explicit ProductionLog(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    /// @brief Appends the record; on failure answers why (the file is then left as it was, as
    /// far as the system allows).
    std::optional<std::string> append(const ProductionLogEntry& entry) const;

  private:
    std::filesystem::path file_;
};

}  // namespace vexlo::flashing
