// A production station of four automatic lanes against paced simulated ESP32s at 921600 baud,
// writing a 1 MB firmware-like image, ten boards per lane: each board taken out 0.5 s after its
// lane says done, and the next put in 1 s after that, on the same port (a fixture whose adapter
// stays plugged in). Prints the boards per hour, the ideal 4 x 3600 / (one board's time alone +
// 1.5 s) and their ratio (target at least 0.9), and the boards written twice and skipped (both
// 0), counted by the simulated chips themselves. Then a shift's mishaps on one lane: a board
// taken out at 60 % of its write and put back, and a board that passed put in again: how soon
// the lane says the board is out (target within 1 s), the boards written twice and the rows
// missing from the log (both 0). Then four lanes waiting for boards on empty sockets for a
// minute: the CPU time this process takes (target under 2 % of a core).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/output_sink.h"
#include "bench_files.h"
#include "flashing/lane_routing.h"
#include "flashing/production_log_reader.h"
#include "flashing/production_station.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vexlo::flashing;
using namespace std::chrono_literals;

constexpr auto kTakeOutAfterDone = 500ms;
constexpr auto kPutInAfterTakeOut = 1000ms;

class QuietSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        if (watcher_)
            watcher_(text);
    }
    void watch(std::function<void(std::string_view)> watcher) {
        std::lock_guard lock(mutex_);
        watcher_ = std::move(watcher);
    }

  private:
    std::mutex mutex_;
    std::function<void(std::string_view)> watcher_;
};

/// A simulated socket whose boards are taken out and put in through its control file.
struct Socket {
    Socket(const fs::path& folder, int lane) {
        const std::string name = "lane" + std::to_string(lane);
        control = folder / (name + "-control");
        stats = folder / (name + "-stats.txt");
        sim = std::make_unique<vexlo::testing::SimProcess>(
            "vexlo-esp32-sim",
            std::vector<std::string>{"--empty", "--flash-size", "4MB", "--control",
                                     control.string(), "--stats", stats.string(), "--mac",
                                     "24:0a:c4:0" + std::to_string(lane) + ":00:00"});
    }
    void say(const char* line) const { std::ofstream(control, std::ios::app) << line << "\n"; }
    /// The flash writes each board got, once the simulator has ended.
    std::vector<int> boardWrites() {
        sim->stop();
        std::ifstream in(stats);
        std::vector<int> writes;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("board_writes=", 0) != 0)
                continue;
            std::stringstream list(line.substr(13));
            for (std::string item; std::getline(list, item, ',');)
                writes.push_back(std::stoi(item));
        }
        return writes;
    }

    fs::path control, stats;
    std::unique_ptr<vexlo::testing::SimProcess> sim;
};

/// Plays the operator: puts boards in, and takes each out once its lane has said done.
class Operator {
  public:
    Operator(std::vector<Socket*> sockets, int boardsPerLane)
        : sockets_(std::move(sockets)),
          boardsPerLane_(boardsPerLane),
          ended_(sockets_.size(), 0),
          putIn_(sockets_.size()) {}

    StationListener listener() {
        StationListener listener;
        listener.laneChanged = [this](int lane, const LaneStatus& status) {
            if (status.phase != LanePhase::Done && status.phase != LanePhase::Failed)
                return;
            std::lock_guard lock(mutex_);
            const std::size_t index = static_cast<std::size_t>(lane - 1);
            if (status.board <= ended_[index])
                return;  // said once per board
            ended_[index] = status.board;
            const auto now = Clock::now();
            boardTimes_.push_back(std::chrono::duration<double>(now - putIn_[index]).count());
            failed_ += status.phase == LanePhase::Failed;
            lastEnd_ = now;
            plan_.push_back({now + kTakeOutAfterDone, index, false});
            if (status.board < boardsPerLane_)
                plan_.push_back({now + kTakeOutAfterDone + kPutInAfterTakeOut, index, true});
            changed_.notify_all();
        };
        return listener;
    }

    /// Puts the first boards in, then plays until every lane has ended its boards.
    void play() {
        const auto start = Clock::now();
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < sockets_.size(); ++i)
                plan_.push_back({start, i, true});
        }
        std::unique_lock lock(mutex_);
        while (true) {
            const bool allEnded = std::all_of(ended_.begin(), ended_.end(),
                                              [&](int boards) { return boards >= boardsPerLane_; });
            if (allEnded && plan_.empty())
                return;
            if (plan_.empty()) {
                changed_.wait_for(lock, 1s);
                continue;
            }
            auto next = std::min_element(plan_.begin(), plan_.end(),
                                         [](const Step& a, const Step& b) { return a.at < b.at; });
            if (next->at > Clock::now()) {
                changed_.wait_until(lock, next->at);
                continue;
            }
            const Step step = *next;
            plan_.erase(next);
            if (step.putIn) {
                putIn_[step.socket] = Clock::now();
                if (firstPutIn_ == Clock::time_point{})
                    firstPutIn_ = putIn_[step.socket];
            }
            sockets_[step.socket]->say(step.putIn ? "in" : "out");
        }
    }

    double seconds() const { return std::chrono::duration<double>(lastEnd_ - firstPutIn_).count(); }
    const std::vector<double>& boardTimes() const { return boardTimes_; }
    int failed() const { return failed_; }

  private:
    struct Step {
        Clock::time_point at;
        std::size_t socket;
        bool putIn;
    };

    std::vector<Socket*> sockets_;
    int boardsPerLane_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Step> plan_;
    std::vector<int> ended_;
    std::vector<Clock::time_point> putIn_;
    std::vector<double> boardTimes_;
    Clock::time_point firstPutIn_{}, lastEnd_{};
    int failed_ = 0;
};

LaneRun laneRun(const Socket& socket, const fs::path& image) {
    LaneRun run;
    run.port = socket.sim->devicePath();
    run.settings.automatic = true;
    run.write.image = image.string();
    run.write.imageMd5 = fileMd5(image).value_or("");
    return run;
}

/// Runs `lanes` automatic lanes for `boards` boards each; answers the operator's record.
struct StationRun {
    double seconds = 0;
    std::vector<double> boardTimes;
    int failed = 0;
    int writtenTwice = 0;
    int skipped = 0;
    int boards = 0;
};

StationRun runStation(const fs::path& folder, int lanes, int boards, const fs::path& image) {
    std::vector<std::unique_ptr<Socket>> sockets;
    std::vector<Socket*> plain;
    for (int lane = 1; lane <= lanes; ++lane) {
        sockets.push_back(std::make_unique<Socket>(folder, lane));
        plain.push_back(sockets.back().get());
    }
    Operator person(plain, boards);
    auto station = ProductionStation::create(folder / "log.csv", person.listener());
    for (int lane = 1; lane <= lanes; ++lane)
        station->start(lane, laneRun(*sockets[static_cast<std::size_t>(lane - 1)], image));
    person.play();
    station->stop();
    station->waitUntilStopped(60s);
    StationRun run;
    run.seconds = person.seconds();
    run.boardTimes = person.boardTimes();
    run.failed = person.failed();
    for (auto& socket : sockets) {
        for (int writes : socket->boardWrites()) {
            ++run.boards;
            run.writtenTwice += writes > 1;
            run.skipped += writes == 0;
        }
    }
    return run;
}

/// What one lane's mishaps came to.
struct ShiftRun {
    double pulledSeenAfter = -1;  ///< seconds from the board's removal to its lane saying so
    int pulledAt = -1;
    int writtenTwice = 0;  ///< boards written again after they had passed
    int rowsMissing = 0;   ///< boards put in without a row of their own
    int alreadyPassedRows = 0;
    std::vector<int> boardWrites;
};

ShiftRun runShift(const fs::path& folder, const fs::path& image, QuietSink& sink) {
    Socket socket(folder, 9);
    std::mutex mutex;
    std::condition_variable changed;
    LaneStatus last;
    Clock::time_point pulledSeen{};
    StationListener listener;
    listener.laneChanged = [&](int, const LaneStatus& status) {
        std::lock_guard lock(mutex);
        last = status;
        if (status.pulledAt && pulledSeen == Clock::time_point{})
            pulledSeen = Clock::now();
        changed.notify_all();
    };
    auto waitFor = [&](const std::function<bool(const LaneStatus&)>& check) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 120s, [&] { return check(last); });
    };
    auto station = ProductionStation::create(folder / "log.csv", listener);
    station->start(1, laneRun(socket, image));
    const std::string a = "24:0a:c4:09:00:0a", b = "24:0a:c4:09:00:0b";
    int board = 0;
    auto passed = [&](const LaneStatus& status) {
        return status.phase == LanePhase::Done && status.board == board;
    };
    // A passes.
    socket.say(("in mac=" + a).c_str());
    ++board;
    waitFor(passed);
    socket.say("out");
    waitFor([](const LaneStatus& status) { return status.phase == LanePhase::Waiting; });
    // B is taken out at 60 % of its write.
    std::atomic<bool> out = false;
    Clock::time_point outAt{};
    sink.watch([&](std::string_view text) {
        const std::optional<int> percent = progressPercent(text);
        if (percent && *percent >= 60 && *percent < 100 && !out.exchange(true)) {
            {
                std::lock_guard lock(mutex);
                outAt = Clock::now();
            }
            socket.say("out");
        }
    });
    socket.say(("in mac=" + b).c_str());
    ++board;
    waitFor([](const LaneStatus& status) { return status.pulledAt.has_value(); });
    sink.watch({});
    ShiftRun shift;
    {
        std::lock_guard lock(mutex);
        shift.pulledSeenAfter = std::chrono::duration<double>(pulledSeen - outAt).count();
        shift.pulledAt = last.pulledAt.value_or(-1);
    }
    // B put back: written anew once its lane has shown why.
    socket.say(("in mac=" + b + " fuses-burned keep-flash").c_str());
    ++board;
    waitFor(passed);
    socket.say("out");
    waitFor([](const LaneStatus& status) { return status.phase == LanePhase::Waiting; });
    // A, which passed, put in again: left alone.
    socket.say(("in mac=" + a + " fuses-burned keep-flash").c_str());
    ++board;
    waitFor(passed);
    station->stop();
    station->waitUntilStopped(60s);

    std::map<std::string, int> passes;
    const std::vector<ProductionLogEntry> rows = readProductionLog(folder / "log.csv");
    for (const ProductionLogEntry& row : rows) {
        passes[row.mac] += row.result == "passed" || row.result == "passed again";
        shift.alreadyPassedRows += row.result == "already passed";
    }
    for (const auto& [mac, count] : passes)
        shift.writtenTwice += count > 1;
    shift.rowsMissing = std::max(0, board - static_cast<int>(rows.size()));
    shift.boardWrites = socket.boardWrites();
    if (shift.boardWrites.size() == 4)
        shift.writtenTwice += shift.boardWrites[3] > 0;  // A again: must not be written
    return shift;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/// Four lanes waiting on empty sockets: this process's CPU share over `span`.
double waitingCpuPercent(const fs::path& folder, std::chrono::seconds span) {
    std::vector<std::unique_ptr<Socket>> sockets;
    auto station = ProductionStation::create(folder / "idle-log.csv", StationListener{});
    const fs::path image = folder / "firmware.bin";
    for (int lane = 1; lane <= 4; ++lane) {
        sockets.push_back(std::make_unique<Socket>(folder / "idle", lane));
        station->start(lane, laneRun(*sockets.back(), image));
    }
    std::this_thread::sleep_for(2s);  // settled into waiting
    const double before = cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double used = cpuSeconds() - before;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    station->stop();
    station->waitUntilStopped(30s);
    return used / elapsed * 100;
}

}  // namespace

// production_station_bench [BOARDS_PER_LANE]   (10 by default)
// production_station_bench --waiting SECONDS    the waiting lanes' CPU share alone
int main(int argc, char** argv) {
    const bool waitingOnly = argc > 2 && std::string(argv[1]) == "--waiting";
    const int boards = argc > 1 && !waitingOnly ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path folder =
        fs::temp_directory_path() / ("production_station_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "alone");
    fs::create_directories(folder / "station");
    fs::create_directories(folder / "idle");
    const fs::path image = vexlo::bench::writeFirmwareImage(folder, 1u << 20);
    auto sink = std::make_shared<QuietSink>();
    vexlo::app::installOutputSink(sink);
    if (waitingOnly) {
        const int seconds = std::max(1, std::atoi(argv[2]));
        const double cpu = waitingCpuPercent(folder, std::chrono::seconds(seconds));
        fs::remove_all(folder);
        std::printf("four lanes waiting on empty sockets for %d s: %.2f %% of a core\n", seconds,
                    cpu);
        return cpu < 2.0 ? 0 : 2;
    }

    // One board's time alone: one lane, two boards (the second as a station meets it), from
    // being put in to its lane saying done.
    const StationRun alone = runStation(folder / "alone", 1, 2, image);
    const double oneBoard = alone.boardTimes.empty() ? 0 : alone.boardTimes.back();
    const StationRun station = runStation(folder / "station", 4, boards, image);
    fs::create_directories(folder / "shift");
    const ShiftRun shift = runShift(folder / "shift", image, *sink);
    const double waitingCpu = waitingCpuPercent(folder, 60s);
    vexlo::app::installOutputSink(nullptr);
    fs::remove_all(folder);

    const int total = 4 * boards;
    const double perHour = station.seconds > 0 ? total * 3600.0 / station.seconds : 0;
    const double ideal = oneBoard > 0 ? 4 * 3600.0 / (oneBoard + 1.5) : 0;
    const double ratio = ideal > 0 ? perHour / ideal : 0;
    std::vector<double> times = station.boardTimes;
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    std::printf(
        "production station: 4 automatic lanes, %d boards each, 1 MB firmware-like image\n"
        "at 921600 baud, paced simulated ESP32s; a board out 0.5 s after done, the next\n"
        "in 1 s later\n",
        boards);
    std::printf("  one board alone (put in to done): %.2f s\n", oneBoard);
    std::printf("  station: %d boards in %.1f s, median %.2f s per board (put in to done)\n",
                station.boards, station.seconds, median);
    std::printf(
        "  boards per hour: %.0f   ideal 4 x 3600 / (%.2f + 1.5): %.0f   ratio %.3f "
        "(target at least 0.9)\n",
        perHour, oneBoard, ideal, ratio);
    std::printf("  boards failed %d, written twice %d, skipped %d (target 0, 0, 0)\n",
                station.failed, station.writtenTwice, station.skipped);
    std::string writes;
    for (int count : shift.boardWrites)
        writes += (writes.empty() ? "" : ",") + std::to_string(count);
    std::printf(
        "  shift: a board taken out at %d %% of its write, seen out after %.2f s (target within "
        "1 s);\n  put back and a passed board put in again: written twice %d, rows missing %d "
        "(target 0, 0), already-passed rows %d, the chip's writes per insertion %s\n",
        shift.pulledAt, shift.pulledSeenAfter, shift.writtenTwice, shift.rowsMissing,
        shift.alreadyPassedRows, writes.c_str());
    std::printf(
        "  four lanes waiting on empty sockets for 60 s: %.2f %% of a core (target under "
        "2 %%)\n",
        waitingCpu);
    const bool met = ratio >= 0.9 && station.failed == 0 && station.writtenTwice == 0 &&
                     station.skipped == 0 && station.boards == total && waitingCpu < 2.0 &&
                     shift.writtenTwice == 0 && shift.rowsMissing == 0 &&
                     shift.alreadyPassedRows == 1 && shift.pulledSeenAfter >= 0 &&
                     shift.pulledSeenAfter <= 1.0;
    return met ? 0 : 2;
}
