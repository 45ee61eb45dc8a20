#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "flashing/busy_port_registry.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_owner.h"

namespace vexlo::flashing {

/// @brief The flash worker: runs one flash, erase or eFuse job through the chip tool engine on a
/// thread of its own, writes what it does to the output sink (or to its owner's output, when the
/// owner keeps the job's text) and reports the outcome to its owner.
///
/// Make it with std::make_shared; start() runs run() on a detached thread that keeps the worker
/// alive until it ends. The claim on the job's port is held until the engine is done with it.
class FlashingThread : public std::enable_shared_from_this<FlashingThread> {
  public:
    FlashingThread(FlashingOwner owner, FlashConfig config, BusyPortRegistry::Claim portClaim = {});

    /// @brief Runs run() on a new thread and returns at once.
    void start();
    /// @brief The worker's body; never throws.
    void run();

    const FlashConfig& config() const { return config_; }
    /// @brief The attempt counter: 1 until the job has ended, then 0.
    int retrytime() const { return retrytime_.load(); }

  private:
    void runAttempt(const std::vector<std::string>& arguments);
    void onSerialPortFailure(const std::vector<std::string>& arguments, const std::string& message,
                             int errorNumber, const std::string& errorText);
    void onFatalError(const std::vector<std::string>& arguments, const std::string& message);
    void onOtherFailure(const std::string& message);
    /// @brief Step shared by both failure kinds: eFuse rerun, the lane's failed state.
    void markLaneFailed(const std::vector<std::string>& arguments);
    /// @brief The single-port window's failure: one readable line, the failure told to the
    /// owner, then the failed state.
    void endWithFailure(const std::vector<std::string>& arguments, const JobFailure& failure,
                        const std::string& line);
    void reportFailure(const JobFailure& failure);
    void reportFacts(const WriteFacts& facts);
    void setWindowState(int state);
    /// @brief Sets the job's lane state, for production lanes 1 to 4 only.
    void setLaneState(int state);
    void requestRefresh();
    bool isProductionLane() const;
    /// @brief "Panel-<lane>" for production lanes 1 to 4, empty for the single-port window.
    std::string tag() const;
    /// @brief The tag before a failure's reason: the lane's for production lanes, else none.
    std::string reasonTag() const;

    FlashingOwner owner_;
    FlashConfig config_;
    BusyPortRegistry::Claim portClaim_;
    std::atomic<int> retrytime_{1};
};

}  // namespace vexlo::flashing
