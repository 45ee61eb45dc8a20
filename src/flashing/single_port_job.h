#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "flashing/failure_advice.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_owner.h"
#include "flashing/job_progress.h"

namespace vexlo::flashing {

/// @brief The process's record of the single-port window's current or last job: its settings,
/// state, phase and progress, console text and outcome. The job reports here rather than to a
/// window, so that a window opened while it runs, or after it ended, shows it whole. A job that
/// succeeds ends its text with its summary (jobSummary), a failed one with its plain advice.
///
/// The job's worker writes from its thread, a window reads and watches from the GUI thread; a
/// watcher's calls come under the record's lock, in the order the job reported, each after the
/// snapshot that its watch() returned.
class SinglePortJob {
  public:
    /// @brief What a window shows of the job.
    struct Snapshot {
        std::uint64_t id = 0;  ///< 0: no job yet since the program started
        FlashConfig config;
        int state = 0;  ///< a lane state code: running (downloading, erasing), finished or failed
        bool running = false;
        JobPhase phase = JobPhase::Connecting;  ///< what a running job is doing now
        std::optional<int> percent;             ///< the share of the whole job done (JobProgress)
        std::string console;                    ///< every text the job wrote, in order
        std::optional<FailureAdvice> advice;    ///< a failed job's plain line
    };

    /// @brief What a window does with the job's news; each runs on the job's thread, under the
    /// record's lock, and must only post to the GUI thread.
    struct Watcher {
        std::function<void(const std::string& text)> output;
        std::function<void(int state)> state;
        std::function<void(const FailureAdvice& advice)> failed;
        std::function<void(JobPhase phase, std::optional<int> percent)> progress;
    };

    /// @brief The record of this process, the one the window uses.
    static SinglePortJob& instance();

    /// @brief A record of its own (a test's); what its jobs report lives as long as they do.
    SinglePortJob();
    SinglePortJob(const SinglePortJob&) = delete;
    SinglePortJob& operator=(const SinglePortJob&) = delete;

    /// @brief Starts recording a new job and answers the owner its worker reports to; nothing
    /// while a job runs.
    std::optional<FlashingOwner> begin(const FlashConfig& config);
    /// @brief The job as it stands, and from now on its news to the watcher (replacing any
    /// other); the number to stop watching with.
    std::pair<Snapshot, std::uint64_t> watch(Watcher watcher);
    /// @brief Ends the watch of that number, if it is still the current one.
    void unwatch(std::uint64_t watchNumber);

    Snapshot snapshot() const;
    bool running() const;

  private:
    struct State;
    // Shared with the owners of its jobs: a worker may report after the record is gone.
    std::shared_ptr<State> state_;
};

}  // namespace vexlo::flashing
