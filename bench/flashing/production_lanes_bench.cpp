// Four production lanes at once against one lane alone: a 1 MB firmware-like image at 921600
// baud written into paced simulated ESP32s, each job started through the flash worker with the
// job record the production window makes. All four lanes start at the same moment (the window
// staggers them by a second each, so this is the harder case). Prints each lane's time alone
// and together and the ratio; the target is at most 1.1 for every lane.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/output_sink.h"
#include "bench_files.h"
#include "flashing/busy_port_registry.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_thread.h"
#include "flashing/lane_states.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vexlo::flashing;

/// Swallows the lanes' texts, as a window whose lanes nobody reads.
class QuietSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view) override {}
};

/// The end of each lane's flash job, as its worker reports it.
class LaneEnds {
  public:
    void ended(int lane, int state) {
        std::lock_guard lock(mutex_);
        ends_.push_back({lane, state, Clock::now()});
        changed_.notify_all();
    }
    struct End {
        int lane;
        int state;
        Clock::time_point at;
    };
    std::vector<End> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ends_.size() >= count; });
        std::vector<End> ends;
        ends.swap(ends_);
        return ends;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<End> ends_;
};

/// The production window's flash job record for one lane.
FlashConfig laneJob(int lane, const std::string& port, const std::string& image) {
    FlashConfig config = loadConfig();
    config.port = port;
    config.num = lane;
    config.baud = "921600";
    config.firmware = image;
    config.mode = "dout";
    config.flashSize = "4MB";
    config.erase_before_flash = true;
    return config;
}

/// Starts the lanes' flash jobs at once, each on a chip just reset (as a board is when plugged
/// in); answers each lane's seconds (negative: failed).
std::vector<double> runLanes(const std::vector<int>& lanes, const std::vector<std::string>& ports,
                             const std::string& image,
                             const std::vector<std::unique_ptr<vexlo::testing::SimProcess>>& sims) {
    for (int lane : lanes)
        sims[static_cast<std::size_t>(lane - 1)]->pressReset();
    LaneEnds ends;
    FlashingOwner owner;
    owner.setLaneState = [&ends](int lane, int state) { ends.ended(lane, state); };
    const Clock::time_point start = Clock::now();
    std::vector<std::shared_ptr<FlashingThread>> workers;
    for (int lane : lanes) {
        const std::string& port = ports[static_cast<std::size_t>(lane - 1)];
        auto claim = BusyPortRegistry::instance().tryClaim(port);
        workers.push_back(
            std::make_shared<FlashingThread>(owner, laneJob(lane, port, image), std::move(*claim)));
        workers.back()->start();
    }
    std::vector<double> seconds(4, 0.0);
    for (const LaneEnds::End& end : ends.waitFor(lanes.size())) {
        const double taken = std::chrono::duration<double>(end.at - start).count();
        seconds[static_cast<std::size_t>(end.lane - 1)] = end.state == ESP_DL_FINISH ? taken : -1;
    }
    // The workers write their last lines after their reports; the next run starts when they are
    // done and their ports are free.
    for (const auto& worker : workers) {
        while (worker->retrytime() != 0 || BusyPortRegistry::instance().busy(worker->config().port))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seconds;
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("production_lanes_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path imageFile = vexlo::bench::writeFirmwareImage(folder, 1u << 20);

    std::vector<std::unique_ptr<vexlo::testing::SimProcess>> sims;
    std::vector<std::string> ports;
    for (int lane = 1; lane <= 4; ++lane) {
        sims.push_back(std::make_unique<vexlo::testing::SimProcess>(
            "vexlo-esp32-sim", std::vector<std::string>{"--flash-size", "4MB"}));
        ports.push_back(sims.back()->devicePath());
    }
    vexlo::app::installOutputSink(std::make_shared<QuietSink>());

    std::vector<double> alone(4, 0.0);
    for (int lane = 1; lane <= 4; ++lane)
        alone[static_cast<std::size_t>(lane - 1)] =
            runLanes({lane}, ports, imageFile.string(), sims)[lane - 1];
    const std::vector<double> together = runLanes({1, 2, 3, 4}, ports, imageFile.string(), sims);
    vexlo::app::installOutputSink(nullptr);
    sims.clear();
    fs::remove_all(folder);

    std::printf(
        "production lanes: 1 MB firmware-like image at 921600 baud, paced simulated ESP32s\n");
    std::printf("  lane   alone (s)   four at once (s)   ratio\n");
    double worst = 0;
    bool failed = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (alone[i] < 0 || together[i] < 0) {
            std::printf("  %zu      the job failed\n", i + 1);
            failed = true;
            continue;
        }
        const double ratio = together[i] / alone[i];
        worst = std::max(worst, ratio);
        std::printf("  %zu      %8.3f    %8.3f           %.3f\n", i + 1, alone[i], together[i],
                    ratio);
    }
    std::printf("  worst ratio: %.3f (target at most 1.1)\n", worst);
    return failed ? 1 : (worst <= 1.1 ? 0 : 2);
}
