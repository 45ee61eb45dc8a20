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
    /// @brief Boards passed per hour, over the time from the first run's start to the latest
    /// run's end; nothing before a board has passed.
    std::optional<double> boardsPerHour;
    /// @brief The median time of the runs that made boards pass; nothing before one has.
    std::optional<double> medianSeconds;
};

/// @brief The boards a production window has seen, known by their MAC: which passed (with which
/// image, when) and which failed, so that a board is counted once however often it runs.
/// Safe to use from several threads.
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

    /// @brief The station's counts (lane 0) or one lane's (1 to 4: the boards whose latest run
    /// was on that lane).
    BoardTally tally(int lane = 0) const;

  private:
    struct Board {
        int lane = 0;
        bool passed = false;
        std::string imageMd5;
        TimePoint firstPassed;
    };
    struct Run {
        int lane;
        TimePoint started, ended;
        bool madeBoardPass;
        double seconds;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Board> boards_;
    std::vector<Run> runs_;
};

}  // namespace vexlo::flashing
