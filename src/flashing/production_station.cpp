#include "flashing/production_station.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/exit_waits.h"
#include "app/output_sink.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_thread.h"
#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/production_log_reader.h"

namespace vexlo::flashing {

namespace {

std::mutex& stationsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<ProductionStation>>& liveStations() {
    static std::vector<std::weak_ptr<ProductionStation>> stations;
    return stations;
}

/// Whether the port is known to have gone: a device path that no longer exists. A port name
/// without a path (Windows' "COM3") is watched through its silence alone.
bool portGone(const std::string& port) {
    if (port.empty() || port.front() != '/')
        return false;
    std::error_code error;
    return !std::filesystem::exists(port, error) && !error;
}

/// The line a production lane's worker opens its failure lines with.
bool isFailureMark(std::string_view text) {
    for (std::string_view mark :
         {"----------FatalError------------", "------SerialException-------",
          "------------Error-------------"}) {
        if (text.find(mark) != std::string_view::npos)
            return true;
    }
    return false;
}

/// What a write's watcher follows: the share done, and when the engine last said anything.
class WriteWatch {
  public:
    using Clock = std::chrono::steady_clock;

    void text(std::string_view text) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (std::optional<int> percent = progressPercent(text);
            percent && readLaneText(text).writing) {
            if (percent_ && *percent != *percent_)
                gaps_.push_back(now - lastProgress_);
            if (!percent_ || *percent != *percent_)
                lastProgress_ = now;
            percent_ = *percent;
        }
    }
    /// The share done while the data goes to the board (nothing before it begins or once all
    /// of it went).
    std::optional<int> writing() const {
        std::lock_guard lock(mutex_);
        if (!percent_ || *percent_ >= 100)
            return std::nullopt;
        return percent_;
    }
    std::optional<int> percent() const {
        std::lock_guard lock(mutex_);
        return percent_;
    }
    /// No progress for longer than the write's own pace allows: three of its usual steps, and
    /// never less than kSilentBoard.
    bool silent(Clock::time_point now) const {
        std::lock_guard lock(mutex_);
        if (!percent_ || *percent_ >= 100)
            return false;
        Clock::duration limit = ProductionStation::kSilentBoard;
        if (!gaps_.empty()) {
            std::vector<Clock::duration> gaps = gaps_;
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            limit = std::max(limit, 3 * gaps[gaps.size() / 2]);
        }
        return now - lastProgress_ > limit;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<int> percent_;
    Clock::time_point lastProgress_{};
    std::vector<Clock::duration> gaps_;
};

}  // namespace

std::shared_ptr<ProductionStation> ProductionStation::create(std::filesystem::path logFile,
                                                             StationListener listener) {
    std::shared_ptr<ProductionStation> station(
        new ProductionStation(std::move(logFile), std::move(listener)));
    static std::once_flag exitWait;
    std::call_once(exitWait, [] { app::addExitWait(&ProductionStation::finishEveryStation); });
    std::lock_guard lock(stationsMutex());
    auto& stations = liveStations();
    stations.erase(std::remove_if(stations.begin(), stations.end(),
                                  [](const auto& known) { return known.expired(); }),
                   stations.end());
    stations.push_back(station);
    return station;
}

ProductionStation::ProductionStation(std::filesystem::path logFile, StationListener listener)
    : listener_(std::move(listener)), log_(std::move(logFile)) {
    // What earlier windows logged: the boards they passed, and today's counts to go on from.
    book_.recall(readProductionLog(log_.file()), startOfLocalDay(std::chrono::system_clock::now()));
}

void ProductionStation::finishEveryStation() {
    std::vector<std::shared_ptr<ProductionStation>> stations;
    {
        std::lock_guard lock(stationsMutex());
        for (const auto& known : liveStations()) {
            if (auto station = known.lock())
                stations.push_back(std::move(station));
        }
    }
    for (const auto& station : stations)
        station->stop();
    // However long the boards take: each write ends by itself, by its own timeouts.
    for (const auto& station : stations) {
        while (!station->waitUntilStopped(std::chrono::seconds(1))) {
        }
    }
}

std::vector<int> ProductionStation::workingLanes() const {
    std::lock_guard lock(mutex_);
    std::vector<int> working;
    for (int lane = 1; lane <= kLanes; ++lane) {
        const LaneControl& control = lanes_[static_cast<std::size_t>(lane - 1)];
        if (control.running && control.status.phase == LanePhase::Working)
            working.push_back(lane);
    }
    return working;
}

ProductionStation::LaneControl& ProductionStation::control(int lane) {
    if (lane < 1 || lane > kLanes)
        throw std::out_of_range("no production lane " + std::to_string(lane));
    return lanes_[static_cast<std::size_t>(lane - 1)];
}

const ProductionStation::LaneControl& ProductionStation::control(int lane) const {
    return const_cast<ProductionStation*>(this)->control(lane);
}

ProductionStation::Start ProductionStation::start(int lane, const LaneRun& run) {
    std::unique_lock lock(mutex_);
    LaneControl& lane_ = control(lane);
    if (lane_.running)
        return Start::LaneBusy;
    std::optional<BusyPortRegistry::Claim> claim = BusyPortRegistry::instance().tryClaim(run.port);
    if (!claim)
        return Start::PortBusy;
    lane_.running = true;
    lane_.stopRequested = false;
    lane_.probe = std::make_shared<ChipProbe>(run.texts);
    LaneCycle cycle(run.settings);
    const LaneCycle::Next next = cycle.begin(LaneMoment{});
    lane_.status = cycle.status();
    lock.unlock();
    // Told before the lane's thread can tell anything later.
    if (listener_.laneChanged)
        listener_.laneChanged(lane, cycle.status());
    std::thread([self = shared_from_this(), lane, run, claim = std::move(*claim),
                 cycle = std::move(cycle), next]() mutable {
        self->runLane(lane, std::move(run), std::move(claim), std::move(cycle), next);
    }).detach();
    return Start::Started;
}

void ProductionStation::stop() {
    std::lock_guard lock(mutex_);
    for (LaneControl& lane : lanes_) {
        if (!lane.running)
            continue;
        lane.stopRequested = true;
        // A lane at work keeps its looks: it needs none until its board is done.
        if (lane.status.phase != LanePhase::Working && lane.probe)
            lane.probe->cancel();
    }
    changed_.notify_all();
}

bool ProductionStation::running(int lane) const {
    std::lock_guard lock(mutex_);
    return control(lane).running;
}

bool ProductionStation::anyRunning() const {
    std::lock_guard lock(mutex_);
    for (const LaneControl& lane : lanes_) {
        if (lane.running)
            return true;
    }
    return false;
}

bool ProductionStation::anyWorking() const {
    std::lock_guard lock(mutex_);
    for (const LaneControl& lane : lanes_) {
        if (lane.running && lane.status.phase == LanePhase::Working)
            return true;
    }
    return false;
}

LaneStatus ProductionStation::status(int lane) const {
    std::lock_guard lock(mutex_);
    return control(lane).status;
}

bool ProductionStation::waitUntilStopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const LaneControl& lane : lanes_) {
            if (lane.running)
                return false;
        }
        return true;
    });
}

bool ProductionStation::stopRequested(int lane) const {
    std::lock_guard lock(mutex_);
    return control(lane).stopRequested;
}

bool ProductionStation::pause(int lane, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const LaneControl& lane_ = control(lane);
    return !changed_.wait_until(lock, deadline, [&] { return lane_.stopRequested; });
}

void ProductionStation::report(int lane, LaneCycle& cycle, const LaneRun& run,
                               const BurnFacts& burnFacts) {
    if (std::optional<LaneRunEnd> ended = cycle.takeEndedRun()) {
        ProductionLogEntry entry;
        entry.started = ended->started;
        entry.ended = ended->ended;
        entry.seconds = ended->seconds;
        entry.lane = lane;
        entry.port = run.port;
        entry.mac = ended->mac;
        entry.result = ended->result;
        entry.reason = ended->reason;
        entry.efuse = ended->efuse;
        entry.mtdiStrap = burnFacts.mtdiStrap;
        entry.flashId = burnFacts.flashId;
        if (ended->writeAsked) {
            entry.image = app::pathToUtf8(app::pathFromUtf8(run.write.image).filename());
            // The image's identity only where it went to the board.
            if (ended->writeBegun)
                entry.imageMd5 = run.write.imageMd5;
            entry.flashSize = run.write.flashSize;
            entry.flashMode = run.write.flashMode;
            entry.flashFreq = run.write.spiSpeed;
            entry.baud = run.write.baud;
        }
        book_.record(entry);
        const LogWrite written = log_.append(entry);
        if (listener_.runLogged)
            listener_.runLogged(entry, written);
    }
    {
        std::lock_guard lock(mutex_);
        LaneStatus& told = control(lane).status;
        if (told == cycle.status())
            return;  // a look that changed nothing is not told again
        told = cycle.status();
    }
    if (listener_.laneChanged)
        listener_.laneChanged(lane, cycle.status());
}

void ProductionStation::tellEarly(int lane, const LaneStatus& status) {
    {
        std::lock_guard lock(mutex_);
        control(lane).status = status;
    }
    if (listener_.laneChanged)
        listener_.laneChanged(lane, status);
}

ProductionStation::JobOutcome ProductionStation::runJob(
    int lane, const LaneRun& run, bool efuse,
    const std::function<void(int percent)>& onPulled) const {
    FlashConfig config = loadConfig();
    config.port = run.port;
    config.num = lane;
    config.texts = run.texts;
    if (efuse) {
        config.isUpload = false;
        config.isBurn = true;
    } else {
        config.baud = run.write.baud;
        config.firmware = run.write.image;
        config.mode = run.write.flashMode;
        config.spiSpeed = run.write.spiSpeed;
        config.flashSize = run.write.flashSize;
        config.erase_before_flash = true;
    }
    JobOutcome outcome;
    int finalState = 0;
    FlashingOwner owner;
    owner.setLaneState = [&finalState](int, int state) { finalState = state; };
    WriteWatch watch;
    bool failing = false;
    owner.output = [&outcome, &watch, &failing](std::string_view text) {
        if (outcome.mac.empty())
            outcome.mac = macOfText(text).value_or("");
        readBurnFacts(text, outcome.burnFacts);
        watch.text(text);
        // The worker's failure lines (its mark, the reason, the eFuse tool's rerun) stay off the
        // lane: the lane tells the reason itself, once, in the window's language.
        failing = failing || isFailureMark(text);
        if (!failing)
            app::ThreadOutputRedirect::passOn(text);
    };
    owner.failed = [&outcome](const JobFailure& failure) {
        if (outcome.reason.empty())
            outcome.reason = failure.message.substr(0, failure.message.find('\n'));
    };
    // While the data goes to the board, a watcher sees a board taken out as soon as its port
    // goes or it falls silent, without waiting for the write's own timeouts.
    std::mutex watchMutex;
    std::condition_variable jobEnded;
    bool ended = false;
    std::atomic<bool> seenGone = false;
    std::thread watcher;
    if (!efuse) {
        watcher = std::thread([&] {
            std::unique_lock lock(watchMutex);
            while (
                !jobEnded.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; })) {
                const std::optional<int> writing = watch.writing();
                if (!writing)
                    continue;
                if (portGone(run.port) || watch.silent(std::chrono::steady_clock::now())) {
                    seenGone = true;
                    if (onPulled)
                        onPulled(*writing);
                    return;
                }
            }
        });
    }
    // The lane holds the port for its whole run; the job runs here, on the lane's thread.
    std::make_shared<FlashingThread>(owner, std::move(config))->run();
    if (watcher.joinable()) {
        {
            std::lock_guard lock(watchMutex);
            ended = true;
        }
        jobEnded.notify_all();
        watcher.join();
    }
    outcome.ok = finalState == (efuse ? ESP_BURN_CHECK_FINISH : ESP_DL_FINISH);
    if (!outcome.ok && !efuse) {
        // Failed while the data went to the board, and the board is gone (or fell silent): it
        // was taken out, whatever error the write met first.
        const std::optional<int> writing = watch.writing();
        if (writing && (seenGone || portGone(run.port)))
            outcome.pulledAt = *writing;
    }
    if (!outcome.ok && outcome.reason.empty())
        outcome.reason = "the job ended without a result";
    outcome.reachedNoBoard = outcome.reason.rfind("could not open port", 0) == 0;
    return outcome;
}

void ProductionStation::runLane(int lane, LaneRun run, BusyPortRegistry::Claim claim,
                                LaneCycle cycle, LaneCycle::Next next) {
    std::shared_ptr<ChipProbe> probe;
    {
        std::lock_guard lock(mutex_);
        probe = control(lane).probe;
    }
    bool stopNoted = false;
    // A stop is taken once: a lane that is not working ends, a working one finishes its board.
    auto stopAsked = [&] {
        if (stopNoted || !stopRequested(lane))
            return false;
        stopNoted = true;
        return cycle.stop();
    };
    // What the burn of the board at hand read; a look that begins or ends a run forgets it.
    BurnFacts burnFacts;
    try {
        while (next.kind != LaneCycle::Next::Kind::End) {
            const auto deadline = std::chrono::steady_clock::now() + next.after;
            if (next.after > LaneCycle::Duration::zero() && !pause(lane, deadline)) {
                if (stopAsked())
                    break;
                // Working: the wait runs out all the same.
                std::this_thread::sleep_until(deadline);
            }
            if (stopAsked())
                break;
            switch (next.kind) {
                case LaneCycle::Next::Kind::Look: {
                    burnFacts = {};
                    const ChipLook found = probe->look(run.port);
                    std::optional<std::chrono::system_clock::time_point> passedBefore;
                    if (found.outcome == ChipLook::Outcome::Chip &&
                        run.settings.task == LaneTask::BurnAndWrite)
                        passedBefore = book_.passedAt(found.mac, run.write.imageMd5);
                    next = cycle.looked(found, passedBefore, LaneMoment{});
                    break;
                }
                case LaneCycle::Next::Kind::Burn: {
                    report(lane, cycle, run, burnFacts);
                    const JobOutcome burn = runJob(lane, run, true);
                    burnFacts = burn.burnFacts;
                    next = cycle.burned(burn.ok, burn.reason, burn.reachedNoBoard, LaneMoment{});
                    break;
                }
                case LaneCycle::Next::Kind::Write: {
                    cycle.writeBegins();
                    report(lane, cycle, run, burnFacts);
                    const LaneCycle& writing = cycle;
                    const JobOutcome write = runJob(lane, run, false, [&](int percent) {
                        tellEarly(lane, writing.pulledStatus(percent));
                    });
                    next = write.pulledAt
                               ? cycle.pulled(*write.pulledAt, LaneMoment{})
                               : cycle.wrote(write.ok, write.reason, LaneMoment{}, write.mac);
                    break;
                }
                case LaneCycle::Next::Kind::End:
                    break;
            }
            report(lane, cycle, run, burnFacts);
        }
    } catch (const std::exception& error) {
        // Nothing in the steps throws; should it, the lane ends rather than the process.
        LaneStatus failed = cycle.status();
        failed.phase = LanePhase::Failed;
        failed.reason = error.what();
        if (listener_.laneChanged)
            listener_.laneChanged(lane, failed);
    }
    if (next.kind != LaneCycle::Next::Kind::End || stopNoted) {
        cycle.stop();
    }
    claim.release();
    {
        std::lock_guard lock(mutex_);
        LaneControl& lane_ = control(lane);
        lane_.status = cycle.status();
        if (lane_.status.phase == LanePhase::Waiting || lane_.status.phase == LanePhase::Leaving)
            lane_.status.phase = LanePhase::Idle;
    }
    if (listener_.laneChanged)
        listener_.laneChanged(lane, status(lane));
    if (listener_.laneEnded)
        listener_.laneEnded(lane);
    {
        std::lock_guard lock(mutex_);
        control(lane).running = false;
    }
    changed_.notify_all();
}

}  // namespace vexlo::flashing
