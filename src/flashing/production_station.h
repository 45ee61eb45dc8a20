#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "esp32/chip_probe.h"
#include "esp32/report_texts.h"
#include "flashing/board_book.h"
#include "flashing/busy_port_registry.h"
#include "flashing/lane_cycle.h"
#include "flashing/lane_routing.h"
#include "flashing/production_log.h"

namespace vexlo::flashing {

/// @brief What a lane's write is given.
struct WriteSettings {
    std::string image;     ///< the image file's path (UTF-8)
    std::string imageMd5;  ///< its MD5: a board passed with this image is not written again
    std::string baud = "921600";
    std::string flashSize = "4MB";
    std::string flashMode = "dout";
    std::string spiSpeed = "80MHz";
};

/// @brief One lane run: its port, what it does, what it writes.
struct LaneRun {
    std::string port;
    LaneSettings settings;
    WriteSettings write;
    ReportTexts
        texts;  ///< how the chip tool and the lane word what they tell, in the window's language
};

/// @brief What the station tells, on the lane's own thread (a window posts it on).
struct StationListener {
    /// @brief The lane's status changed.
    std::function<void(int lane, const LaneStatus& status)> laneChanged;
    /// @brief A run ended and went to the board book and the log (the log's outcome beside).
    std::function<void(const ProductionLogEntry& entry, const LogWrite& write)> runLogged;
    /// @brief The lane's run (or loop) has ended and its port is free.
    std::function<void(int lane)> laneEnded;
};

/// @brief The production station: four lanes, each running its LaneCycle on a thread of its own
/// with the real steps (a ChipProbe look, the flash worker's eFuse and flash jobs), the boards
/// seen (BoardBook, which starts from the log's rows) and the production log. The lane threads
/// keep the station alive: a window may close while they finish, and the process's exit waits
/// for every station's working lanes (a write is never cut short by leaving).
///
/// While a board is written, the lane watches it: a port that has gone, or a board that stopped
/// answering in the middle of the write, is a board taken out, told at once (within a second)
/// rather than when the write's own wait for an answer runs out.
class ProductionStation : public std::enable_shared_from_this<ProductionStation> {
  public:
    static constexpr int kLanes = 4;

    static std::shared_ptr<ProductionStation> create(std::filesystem::path logFile,
                                                     StationListener listener);

    /// @brief Why a lane did not start.
    enum class Start { Started, LaneBusy, PortBusy };
    /// @brief Starts the lane's run (holding its port meanwhile) on a thread of its own; the
    /// lane's status() is the run's first at once.
    Start start(int lane, const LaneRun& run);
    /// @brief Stops every lane: waiting and watching lanes at once, working lanes once their
    /// board is done.
    void stop();
    bool running(int lane) const;
    bool anyRunning() const;
    /// @brief Whether some lane is working on a board.
    bool anyWorking() const;
    /// @brief The lane's last status.
    LaneStatus status(int lane) const;
    /// @brief Waits until no lane runs; false on timeout.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;
    /// @brief The lanes at work on a board (their writes must not be cut short).
    std::vector<int> workingLanes() const;

    /// @brief Stops every station of the process and waits until their lanes have ended (lanes
    /// at work finish their boards first). The process's exit runs it.
    static void finishEveryStation();

    /// @brief How long the write may be silent, at least, before its board counts as taken out.
    static constexpr std::chrono::milliseconds kSilentBoard{700};
    BoardTally tally(int lane = 0) const { return book_.tally(lane); }
    const BoardBook& book() const { return book_; }
    const std::filesystem::path& logFile() const { return log_.file(); }

  private:
    struct LaneControl {
        bool running = false;
        bool stopRequested = false;
        std::shared_ptr<ChipProbe> probe;
        LaneStatus status;  ///< as last told
    };
    struct JobOutcome {
        bool ok = false;
        std::string reason;
        bool reachedNoBoard = false;
        std::string mac;              ///< of the chip the job met, where it said
        std::optional<int> pulledAt;  ///< the write's share done when its board was taken out
        BurnFacts burnFacts;          ///< what the eFuse job read of the board before its burn
    };

    ProductionStation(std::filesystem::path logFile, StationListener listener);
    void runLane(int lane, LaneRun run, BusyPortRegistry::Claim claim, LaneCycle cycle,
                 LaneCycle::Next next);
    /// Waits until the deadline; false when a stop was asked for meanwhile (or before).
    bool pause(int lane, std::chrono::steady_clock::time_point deadline);
    bool stopRequested(int lane) const;
    /// `onPulled` is told, from a watching thread, as soon as a write's board is seen taken out.
    JobOutcome runJob(int lane, const LaneRun& run, bool efuse,
                      const std::function<void(int percent)>& onPulled = {}) const;
    /// Tells the lane's status early (the board is gone while its write still ends).
    void tellEarly(int lane, const LaneStatus& status);
    void report(int lane, LaneCycle& cycle, const LaneRun& run, const BurnFacts& burnFacts);
    LaneControl& control(int lane);
    const LaneControl& control(int lane) const;

    StationListener listener_;
    ProductionLog log_;
    BoardBook book_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::array<LaneControl, kLanes> lanes_;
};

}  // namespace vexlo::flashing
