#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/line_buffer.h"
#include "params/setting_assignment.h"

namespace vexlo::params {

/// @brief What became of one setting line of a write.
struct SettingWriteResult {
    enum class Status {
        Pending,   ///< not finished yet
        Accepted,  ///< the board answered "ok"
        Rejected,  ///< the board answered "error:N" (in reply)
        NoAnswer,  ///< no answer within the timeout, or the link failed while waiting
        NotSent,   ///< the write ended before this line
    };
    SettingAssignment setting;
    Status status = Status::Pending;
    std::string reply;
};

/// @brief Writes settings to the board one line at a time, waiting for each line's answer.
///
/// A Grbl-style board drops input beyond its small line buffer and stalls while it stores a
/// setting, so each `key=value` line (LF only) is sent only after the previous one was answered
/// with "ok" or "error:N". Lines it receives in between (messages, status reports) are skipped.
/// A line that gets no answer within the timeout ends the write: a late answer could otherwise
/// be taken for the next line's.
///
/// Fed with received text and clock ticks; answers the lines to send. No I/O of its own.
class SettingsWriteSequence {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SettingsWriteSequence(
        std::vector<SettingAssignment> settings,
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));

    /// @brief The first line to send; nothing when there is nothing to write (then finished).
    std::optional<std::string> start(Clock::time_point now);
    /// @brief Takes received text; answers the next line to send once the current one was
    /// answered.
    std::optional<std::string> receive(std::string_view text, Clock::time_point now);
    /// @brief Ends the write when the current line's answer is overdue.
    void tick(Clock::time_point now);
    /// @brief Ends the write at once (the link failed or closed): the line awaiting its answer
    /// counts as unanswered, the rest as not sent.
    void abort();

    bool finished() const { return finished_; }
    /// @brief True when finished and every line was accepted.
    bool succeeded() const;
    const std::vector<SettingWriteResult>& results() const { return results_; }
    /// @brief The settings the board accepted, in the order written.
    std::vector<SettingAssignment> accepted() const;

    /// @brief The text sent for a setting: key, "=", value, line feed.
    static std::string lineFor(const SettingAssignment& setting);

  private:
    std::optional<std::string> sendCurrent(Clock::time_point now);
    void endWith(SettingWriteResult::Status status);

    std::vector<SettingWriteResult> results_;
    std::chrono::milliseconds replyTimeout_;
    std::size_t current_ = 0;
    bool started_ = false;
    bool finished_ = false;
    Clock::time_point deadline_{};
    LineBuffer replies_;
};

/// @brief The order in which settings are written: as given, except that "$22" (homing) goes
/// just before "$20" (soft limits), which the board refuses while homing is off.
std::vector<SettingAssignment> writingOrder(std::vector<SettingAssignment> settings);

}  // namespace vexlo::params
