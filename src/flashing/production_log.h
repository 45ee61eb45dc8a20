#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::flashing {

/// @brief The results a production log row can hold.
namespace board_result {
inline constexpr const char* kPassed = "passed";
/// A board that had passed earlier in the same window, written again.
inline constexpr const char* kPassedAgain = "passed again";
inline constexpr const char* kFailed = "failed";
/// The lane reached no board (no port, the port busy, no chip answering): no board's fault.
inline constexpr const char* kNotReached = "not reached";
/// A board found passed before with the same image and left alone: nothing written.
inline constexpr const char* kAlreadyPassed = "already passed";
/// The eFuse check alone (with or without a burn), no write.
inline constexpr const char* kChecked = "checked";
}  // namespace board_result

/// @brief One lane run that ended, as the production log records it.
struct ProductionLogEntry {
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    int lane = 0;
    std::string port;
    std::string mac;        ///< whenever a chip answered; empty when none did
    std::string result;     ///< one of board_result
    std::string reason;     ///< the failure's one-line message; empty when it passed
    std::string efuse;      ///< "burned", "already burned", "not burned", "failed" or empty
    std::string image;      ///< the image's file name, empty when no write was asked for
    std::string imageMd5;   ///< 32 hex digits, empty when nothing was written
    std::string flashSize;  ///< "4MB"; with the mode, speed and baud: what the write was given
    std::string flashMode;  ///< "dout"
    std::string flashFreq;  ///< "80MHz"
    std::string baud;       ///< "921600"
    double seconds = 0;     ///< from start to end
    std::string mtdiStrap;  ///< "high" or "low" as the burn read GPIO12; empty without a burn
    std::string flashId;    ///< the flash's JEDEC ID as the burn read it ("c84016")
};

/// @brief The first line of a log file.
std::string productionLogHeader();

/// @brief One record as a CSV line ended by a line feed: times in local time with their UTC
/// offset (2024-05-01T10:42:05+08:00); fields that hold a comma, a quote or a line end quoted.
std::string productionLogLine(const ProductionLogEntry& entry);

/// @brief A moment in local time with its UTC offset, ISO 8601 ("2024-05-01T10:42:05+08:00").
std::string localTimeWithOffset(std::chrono::system_clock::time_point moment);

/// @brief The log's file name in the given folder (the user's documents or home folder).
std::filesystem::path productionLogPath(const std::filesystem::path& folder);

/// @brief The MD5 of a file's bytes as 32 hex digits; nothing when it cannot be read.
std::optional<std::string> fileMd5(const std::filesystem::path& file);

/// @brief What one append did.
struct LogWrite {
    /// @brief Why the row (and any held back before it) could not be written; they are kept
    /// and written with the next row that can be.
    std::optional<std::string> error;
    /// @brief A log of an older layout stood at the log's place: it was renamed to this.
    std::optional<std::filesystem::path> olderLogMovedTo;
};

/// @brief The production log: a CSV file that grows by one line per ended lane run and gets its
/// header when it is created. A file at its place with another header (an older program's
/// columns) is renamed aside, never mixed. Safe to use from several threads.
class ProductionLog {
  public:
    explicit ProductionLog(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    /// @brief Appends the row (after the rows held back by earlier failures).
    LogWrite append(const ProductionLogEntry& entry);

    /// @brief Rows held back because the file could not be written.
    std::size_t heldBack() const;

  private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<std::string> heldBack_;
};

}  // namespace vexlo::flashing
