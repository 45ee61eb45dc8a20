#include "flashing/board_book.h"

#include <algorithm>
#include <set>

namespace vexlo::flashing {

namespace {

constexpr std::chrono::hours kRateSpan{1};
// Over a shorter span one quick board reads as thousands an hour.
constexpr std::chrono::minutes kRateAfter{10};

}  // namespace

std::optional<BoardBook::TimePoint> BoardBook::passedAt(const std::string& mac,
                                                        const std::string& imageMd5) const {
    std::lock_guard lock(mutex_);
    const auto found = history_.find(mac);
    if (found == history_.end() || !found->second.passed || found->second.imageMd5 != imageMd5)
        return std::nullopt;
    return found->second.firstPassed;
}

bool BoardBook::count(ProductionLogEntry& entry) {
    const bool passed =
        entry.result == board_result::kPassed || entry.result == board_result::kPassedAgain;
    History& history = history_[entry.mac];
    Board& board = boards_[entry.mac];
    bool madeBoardPass = false;
    if (passed && history.passed && history.imageMd5 == entry.imageMd5) {
        entry.result = board_result::kPassedAgain;
        // Passed on an earlier day: today it counts as passed once.
        madeBoardPass = !board.passed;
    } else if (passed) {
        history.passed = true;
        history.imageMd5 = entry.imageMd5;
        history.firstPassed = entry.ended;
        madeBoardPass = true;
    } else {
        history.passed = false;
    }
    board.passed = passed;
    board.lane = entry.lane;
    return madeBoardPass;
}

void BoardBook::record(ProductionLogEntry& entry) {
    const bool counted = entry.result == board_result::kPassed ||
                         entry.result == board_result::kPassedAgain ||
                         entry.result == board_result::kFailed;
    if (entry.mac.empty() || !counted)
        return;
    std::lock_guard lock(mutex_);
    const bool madeBoardPass = count(entry);
    runs_.push_back(
        {entry.mac, entry.lane, entry.started, entry.ended, madeBoardPass, entry.seconds});
}

void BoardBook::recall(const std::vector<ProductionLogEntry>& rows, TimePoint today) {
    for (ProductionLogEntry row : rows) {
        const bool counted = row.result == board_result::kPassed ||
                             row.result == board_result::kPassedAgain ||
                             row.result == board_result::kFailed;
        if (row.mac.empty() || !counted)
            continue;
        std::lock_guard lock(mutex_);
        if (row.ended < today) {
            // An earlier day's: what the board is, not what today counts.
            History& history = history_[row.mac];
            const bool passed = row.result != board_result::kFailed;
            if (passed && !(history.passed && history.imageMd5 == row.imageMd5))
                history.firstPassed = row.ended;
            history.passed = passed;
            history.imageMd5 = row.imageMd5;
            continue;
        }
        const bool madeBoardPass = count(row);
        runs_.push_back({row.mac, row.lane, row.started, row.ended, madeBoardPass, row.seconds});
        ++rowsFromLog_;
    }
}

BoardTally BoardBook::tally(int lane, TimePoint now) const {
    std::lock_guard lock(mutex_);
    BoardTally tally;
    tally.rowsFromLog = rowsFromLog_;
    for (const auto& [mac, board] : boards_) {
        if (lane != 0 && board.lane != lane)
            continue;
        ++(board.passed ? tally.passed : tally.failed);
    }
    std::vector<double> passingTimes;
    std::optional<TimePoint> first;
    std::set<std::string> passedLastHour;  // boards, not passes: a board passes once an hour
    const TimePoint hourAgo = now - kRateSpan;
    for (const Run& run : runs_) {
        if (lane != 0 && run.lane != lane)
            continue;
        first = first ? std::min(*first, run.started) : run.started;
        if (run.madeBoardPass) {
            passingTimes.push_back(run.seconds);
            if (run.ended >= hourAgo)
                passedLastHour.insert(run.mac);
        }
    }
    if (!passingTimes.empty()) {
        std::sort(passingTimes.begin(), passingTimes.end());
        const std::size_t middle = passingTimes.size() / 2;
        tally.medianSeconds = passingTimes.size() % 2 == 1
                                  ? passingTimes[middle]
                                  : (passingTimes[middle - 1] + passingTimes[middle]) / 2;
        // The last hour of work: since the first run when that was less than an hour ago.
        const double span = std::chrono::duration<double>(now - std::max(*first, hourAgo)).count();
        if (now - *first >= kRateAfter)
            tally.boardsPerHour = static_cast<double>(passedLastHour.size()) * 3600.0 / span;
    }
    return tally;
}

}  // namespace vexlo::flashing
