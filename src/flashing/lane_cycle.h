#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "esp32/chip_probe.h"

namespace vexlo::flashing {

/// @brief What a lane run is to do.
enum class LaneTask {
    BurnAndWrite,  ///< Start: burn the flash voltage eFuses, then write the image
    CheckFuses,    ///< the eFuse check: read whether they are burned, burn nothing
    Burn,          ///< burn them (asked for after a check), no write
};

/// @brief How a lane runs.
struct LaneSettings {
    LaneTask task = LaneTask::BurnAndWrite;
    /// @brief Board after board: wait for one, run it, wait until it leaves, and again.
    bool automatic = false;
    /// @brief From the burn's end to the write's start (a single run's fixed wait per lane).
    std::chrono::milliseconds writeDelay{0};
};

/// @brief Where a lane stands.
enum class LanePhase {
    Idle,        ///< nothing runs (before a run, or after a stop)
    Waiting,     ///< no board yet: the port is missing, busy or silent (LaneStatus::look)
    Working,     ///< a board is being looked at, burned or written (LaneStatus::step)
    Done,        ///< the board passed, now or earlier (the production log knows it)
    Failed,      ///< the board failed (LaneStatus::reason)
    Leaving,     ///< the board that ended stopped answering; gone once that lasts
    NotReached,  ///< the run reached no board: no board's fault (LaneStatus::look, reason)
    Checked,     ///< the eFuse check ended: LaneStatus::fusesBurned
};

/// @brief What a working lane does.
enum class LaneStep { Looking, Burning, WaitingToWrite, Writing };

/// @brief What the lane shows: its phase and what goes with it.
struct LaneStatus {
    LanePhase phase = LanePhase::Idle;
    LaneStep step = LaneStep::Looking;
    bool automatic = false;
    /// @brief Counts the boards (and single runs) the lane has begun: a change starts a new
    /// section of the lane's console.
    int board = 0;
    std::string mac;  ///< the board's, once it has answered
    /// @brief Waiting, NotReached: what the last look at the port found.
    ChipLook::Outcome look = ChipLook::Outcome::NoAnswer;
    std::string reason;  ///< Failed, NotReached: why, in one line
    LaneStep failedAt = LaneStep::Burning;
    /// @brief Done or Failed: the result of the board (also while it is Leaving).
    LanePhase result = LanePhase::Done;
    bool fusesBurned = false;  ///< the board's flash voltage eFuses are burned (as far as known)
    bool burnedNow = false;    ///< this run burned them
    /// @brief Done: when the board had first passed, for a board that passed before this run.
    std::optional<std::chrono::system_clock::time_point> passedBefore;
    /// @brief Done: an automatic lane found the board already passed with this image and left
    /// it alone (nothing written).
    bool alreadyPassed = false;
    /// @brief Failed: the board was taken out while it was written, at this share (0 to 99).
    std::optional<int> pulledAt;
    bool stopping = false;  ///< asked to stop: a working lane finishes its board, then ends

    bool operator==(const LaneStatus&) const = default;
};

/// @brief A moment, on the clock for spans and on the wall clock for the log.
struct LaneMoment {
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
};

/// @brief A run of one board (or of one look that reached none) that has ended.
struct LaneRunEnd {
    std::string result;  ///< board_result
    std::string reason;
    std::string mac;
    std::string efuse;  ///< "burned", "already burned", "not burned", "failed" or empty
    bool writeAsked = false;
    bool writeBegun = false;  ///< the write step was reached (the image went to the board)
    std::chrono::system_clock::time_point started, ended;
    double seconds = 0;
};

/// @brief The reason a board taken out at `percent` of its write fails with (the log's words).
std::string pulledReason(int percent);

/// @brief The reason a board found already passed is left alone with (the log's words).
std::string alreadyPassedReason(std::chrono::system_clock::time_point passed);

/// @brief One production lane's loop as a state machine, without threads, ports or clocks of
/// its own: it is told what each step found and answers the next step.
///
/// A single run looks at the port, then burns, then (after the lane's wait) writes, and ends;
/// a port without a board ends it as not reached. An automatic lane waits for a board (looking
/// every few hundred milliseconds), runs it, and then watches it: the same MAC answering keeps
/// its result shown, and a board that passed is never run again while it stays. The board has
/// left when its port goes, when nothing has answered for kGoneAfter, or when a chip with another
/// MAC answers (a new board on a fixture whose adapter stays plugged in). A board that passed
/// earlier with this image (in this window or, through the production log, in an earlier one) is
/// not run again: it is logged as found already passed. A board taken out while it was written
/// keeps its lane showing so for kPulledShown and until the next board comes; put back, it is
/// written anew. Stop ends a waiting or watching lane at once and a working one once its board
/// is done.
class LaneCycle {
  public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr std::chrono::milliseconds kLookPause{300};
    static constexpr std::chrono::milliseconds kGoneAfter{2000};
    /// @brief How long at least a board taken out mid-write stays shown on its lane.
    static constexpr std::chrono::milliseconds kPulledShown{10000};

    /// @brief The step to take next.
    struct Next {
        enum class Kind { Look, Burn, Write, End } kind = Kind::End;
        Duration after{};  ///< wait this long first
    };

    explicit LaneCycle(const LaneSettings& settings);

    Next begin(const LaneMoment& now);
    /// @brief A look ended; `passedBefore` is when the board that answered passed with this
    /// image earlier in the window, if it did.
    Next looked(const ChipLook& look,
                std::optional<std::chrono::system_clock::time_point> passedBefore,
                const LaneMoment& now);
    /// @brief The burn ended. `reachedNoBoard`: it failed opening the port (busy, gone).
    Next burned(bool ok, const std::string& reason, bool reachedNoBoard, const LaneMoment& now);
    /// @brief The wait before the write is over: the write begins.
    void writeBegins() {
        status_.step = LaneStep::Writing;
        writeBegun_ = true;
    }
    /// `writtenMac` is the MAC of the chip the write met, where it said: a write that met
    /// another board than the one burned fails, however it went.
    Next wrote(bool ok, const std::string& reason, const LaneMoment& now,
               const std::string& writtenMac = {});
    /// @brief The write ended because the board was taken out at `percent` of it.
    Next pulled(int percent, const LaneMoment& now);
    /// @brief The status pulled() gives, told while the write is still ending.
    LaneStatus pulledStatus(int percent) const;
    /// @brief Asks the lane to stop; true when it ends at once (it is not working on a board).
    bool stop();

    const LaneStatus& status() const { return status_; }
    /// @brief The run that just ended, once.
    std::optional<LaneRunEnd> takeEndedRun();

  private:
    Next arrive(const ChipLook& look,
                std::optional<std::chrono::system_clock::time_point> passedBefore,
                const LaneMoment& now);
    void startRun(const LaneMoment& now);
    void endRun(const std::string& result, const std::string& efuse, const LaneMoment& now);
    /// After a board's run: watch it (automatic) or end.
    Next afterBoard(const LaneMoment& now);
    Next end();
    static Next look(Duration after) { return {Next::Kind::Look, after}; }

    LaneSettings settings_;
    LaneStatus status_;
    std::chrono::steady_clock::time_point lastAnswer_{};
    std::chrono::steady_clock::time_point pulled_{};
    std::chrono::steady_clock::time_point runStarted_{};
    std::chrono::system_clock::time_point runStartedWall_{};
    std::string efuse_;
    bool writeBegun_ = false;
    std::optional<LaneRunEnd> ended_;
};

}  // namespace vexlo::flashing
