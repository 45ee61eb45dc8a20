#include "flashing/board_book.h"

#include <algorithm>

namespace vexlo::flashing {

std::optional<BoardBook::TimePoint> BoardBook::passedAt(const std::string& mac,
                                                        const std::string& imageMd5) const {
    std::lock_guard lock(mutex_);
    const auto found = boards_.find(mac);
    if (found == boards_.end() || !found->second.passed || found->second.imageMd5 != imageMd5)
        return std::nullopt;
    return found->second.firstPassed;
}

void BoardBook::record(ProductionLogEntry& entry) {
    const bool passed = entry.result == board_result::kPassed;
    const bool failed = entry.result == board_result::kFailed;
    if (entry.mac.empty() || !(passed || failed))
        return;
    std::lock_guard lock(mutex_);
    Board& board = boards_[entry.mac];
    bool madeBoardPass = false;
    if (passed && board.passed && board.imageMd5 == entry.imageMd5) {
        entry.result = board_result::kPassedAgain;
    } else if (passed) {
        board.passed = true;
        board.imageMd5 = entry.imageMd5;
        board.firstPassed = entry.ended;
        madeBoardPass = true;
    } else {
        board.passed = false;
    }
    board.lane = entry.lane;
    runs_.push_back({entry.lane, entry.started, entry.ended, madeBoardPass, entry.seconds});
}

BoardTally BoardBook::tally(int lane) const {
    std::lock_guard lock(mutex_);
    BoardTally tally;
    for (const auto& [mac, board] : boards_) {
        if (lane != 0 && board.lane != lane)
            continue;
        ++(board.passed ? tally.passed : tally.failed);
    }
    std::vector<double> passingTimes;
    std::optional<TimePoint> first, last;
    for (const Run& run : runs_) {
        if (lane != 0 && run.lane != lane)
            continue;
        first = first ? std::min(*first, run.started) : run.started;
        last = last ? std::max(*last, run.ended) : run.ended;
        if (run.madeBoardPass)
            passingTimes.push_back(run.seconds);
    }
    if (!passingTimes.empty()) {
        std::sort(passingTimes.begin(), passingTimes.end());
        const std::size_t middle = passingTimes.size() / 2;
        tally.medianSeconds = passingTimes.size() % 2 == 1
                                  ? passingTimes[middle]
                                  : (passingTimes[middle - 1] + passingTimes[middle]) / 2;
        const double span = std::chrono::duration<double>(*last - *first).count();
        if (span > 0 && tally.passed > 0)
            tally.boardsPerHour = tally.passed * 3600.0 / span;
    }
    return tally;
}

}  // namespace vexlo::flashing
