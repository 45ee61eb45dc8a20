#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flashing/production_log.h"

namespace vexlo::flashing {

/// @brief Counts of boards, not of runs: for one lane or the whole station.
struct BoardTally {
    int passed = 0;  ///< boards whose latest run passed
    int failed = 0;  ///< boards whose latest run failed
    /// @brief Boards passed per hour over the last hour (or since the first run, when that is
    /// later): it sinks during a pause rather than standing still; nothing before a board passed
    /// or before the first run began 10 minutes ago (too short a span to mean anything).
    std::optional<double> boardsPerHour;
    /// @brief The median time of the runs that made boards pass; nothing before one has.
    std::optional<double> medianSeconds;
    /// @brief Rows of today's production log the counts started from (an earlier window's).
    int rowsFromLog = 0;
};

/// @brief The boards the station knows, by their MAC: which passed (with which image, when) and
/// which failed, so that a board is counted once however often it runs and a passed one is not
/// written again. Its history is the production log's (every day's rows); its counts are the
/// day's, continued from the log's rows of today. Safe to use from several threads.
class BoardBook {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    /// @brief When the board first passed with the image (by its MD5); nothing when it has not
    /// passed with it, or failed since.
    std::optional<TimePoint> passedAt(const std::string& mac, const std::string& imageMd5) const;

    /// @brief Takes an ended run into the counts; a run of a board that had passed before with
    /// the same image and passes again becomes "passed again" (the entry's result is changed).
    /// Runs without a MAC, or that are neither passed nor failed, count nothing.
    void record(ProductionLogEntry& entry);

    /// @brief Takes rows an earlier window logged, oldest first: all of them into the history,
    /// those that ended at or after `today` into the counts.
    void recall(const std::vector<ProductionLogEntry>& rows, TimePoint today);

    /// @brief The station's counts (lane 0) or one lane's (1 to 4: the boards whose latest run
    /// was on that lane), at `now`.
    BoardTally tally(int lane = 0, TimePoint now = std::chrono::system_clock::now()) const;

  private:
    struct History {
        bool passed = false;
        std::string imageMd5;
        TimePoint firstPassed;
    };
    /// Counts the run; answers whether it made the board pass (rather than pass again).
    bool count(ProductionLogEntry& entry);
    struct Board {
        int lane = 0;
        bool passed = false;
    };
    struct Run {
        std::string mac;
        int lane;
        TimePoint started, ended;
        bool madeBoardPass;
        double seconds;
    };

    mutable std::mutex mutex_;
    std::map<std::string, History> history_;  ///< every board the log and this window know
    std::map<std::string, Board> boards_;     ///< the day's boards, for the counts
    std::vector<Run> runs_;
    int rowsFromLog_ = 0;
};

}  // namespace vexlo::flashing
