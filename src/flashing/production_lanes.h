#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/production_log.h"

namespace vexlo::flashing {

/// @brief The state of the production window's four lanes and of their burn-then-write runs,
/// without the window: the state codes, the last-shown codes, which jobs of each lane run, the
/// delayed writes' bookkeeping and the record of each run for the production log.
///
/// Lanes are numbered 1 to 4. All of it lives on the GUI thread.
class ProductionLanes {
  public:
    static constexpr int kLanes = 4;
    using Clock = std::chrono::steady_clock;

    ProductionLanes();

    /// @brief The lane's state code (ESP_FDL_STATE1 .. ESP_FDL_STATE4).
    int state(int lane) const { return lane_(lane).state; }
    void setState(int lane, int code) { lane_(lane).state = code; }
    /// @brief The code last shown on the lane's status button (ESP_FDL_STATE_OLD_n).
    int lastShown(int lane) const { return lane_(lane).lastShown; }

    /// @brief The window-level state (ESP_FDL_STATE): set by every worker, shown nowhere.
    int windowState = ESP_DL_IDLE;
    /// @brief Whether a lane whose eFuse step ends well goes on to the write.
    bool writeAfterBurn = false;

    /// @brief One status button to show anew.
    struct Repaint {
        int lane;
        int code;
        int old;  ///< the code shown before
    };
    /// @brief What a lane refresh does: the buttons whose code changed, and whether the action
    /// buttons are to be enabled (no lane shown downloading).
    struct Refresh {
        std::vector<Repaint> repaints;
        bool enableButtons = false;
    };
    /// @brief The lane refresh's bookkeeping: every lane's code becomes its last-shown code.
    Refresh refresh();

    /// @brief Whether one of the lane's own jobs still runs.
    bool busy(int lane) const { return lane_(lane).efuseRunning || lane_(lane).flashRunning; }
    bool efuseRunning(int lane) const { return lane_(lane).efuseRunning; }

    /// @brief The lane's eFuse job has started on the port: the lane checks its eFuses and a
    /// new run of the lane begins.
    void efuseJobStarted(int lane, const std::string& port, Clock::time_point now = Clock::now());

    /// @brief A text routed to the lane. Notes the MAC; a burn text sets the burned state, but
    /// only the first burn text of the lane's running eFuse job counts.
    void takeText(int lane, std::string_view text);

    /// @brief After a burn text: when the run writes and the lane's eFuse step has just ended
    /// well, the lane is marked downloading and a delayed write is to be armed; answers the
    /// eFuse job it belongs to. At most one write per eFuse job.
    std::optional<int> armWrite(int lane);

    /// @brief What to do when a delayed write runs out.
    enum class WriteStep {
        Start,   ///< start the flash job now
        Wait,    ///< the lane's eFuse job still runs: the write starts when it returns
        Cancel,  ///< the eFuse job it belongs to failed: nothing is written
    };
    WriteStep writeDue(int lane, int efuseJob);

    /// @brief The lane's flash job has started on the port with the image.
    void flashJobStarted(int lane, const std::string& port, const std::string& imageName,
                         const std::string& imageMd5);

    /// @brief A delayed write started nothing (no port, or the port busy): unless a flash job of
    /// the lane runs, the lane takes the state and its run ends failed.
    std::optional<ProductionLogEntry> writeRefused(int lane, int state);

    /// @brief What a job's end does to its lane.
    struct JobEnd {
        int writesToStart = 0;                    ///< delayed writes that waited for the eFuse job
        std::optional<ProductionLogEntry> entry;  ///< the run ended: its record
    };
    /// @brief A worker's final lane state: ESP_BURN_CHECK_FINISH or ESP_BURN_CHECK_FAIL for an
    /// eFuse job, ESP_DL_FINISH or ESP_DL_FAIL for a flash job. An eFuse job that failed, or
    /// that returned without saying it burned or found burned the eFuses, shows
    /// ESP_BURN_FAIL.
    JobEnd jobEnded(int lane, int workerState,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    /// @brief Boards passed and failed since the window opened.
    int passed() const { return passed_; }
    int failed() const { return failed_; }

  private:
    struct Lane {
        int state = ESP_DL_IDLE;
        int lastShown = ESP_DL_IDLE;
        bool efuseRunning = false;
        bool flashRunning = false;
        int efuseJob = 0;           ///< number of the lane's latest eFuse job
        bool burnTextSeen = false;  ///< the running eFuse job has said burned / nothing to burn
        bool writeArmed = false;    ///< a write is armed for the latest eFuse job
        int waitingWrites = 0;      ///< writes that ran out while the eFuse job ran
        std::vector<int> failedEfuseJobs;
        // The run, for the log.
        bool runOpen = false;
        Clock::time_point started;
        std::string port, mac, efuse, image, imageMd5;
    };

    Lane& lane_(int lane);
    const Lane& lane_(int lane) const;
    ProductionLogEntry endRun(int laneNumber, const std::string& result,
                              std::chrono::system_clock::time_point now);

    std::array<Lane, kLanes> lanes_;
    int passed_ = 0;
    int failed_ = 0;
};

}  // namespace vexlo::flashing
