// The production lanes as they run, against simulated boards that are put in and taken out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "esp32_test_images.h"
#include "flashing/lane_routing.h"
#include "flashing/production_station.h"
#include "serial/serial_port.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuietSink : public app::OutputSink {
  public:
    void write(std::string_view text) override {
        std::function<void(std::string_view)> watcher;
        {
            std::lock_guard lock(mutex_);
            watcher = watcher_;
        }
        if (watcher)
            watcher(text);
    }
    /// Sees every text the lanes write, on their threads.
    void watch(std::function<void(std::string_view)> watcher) {
        std::lock_guard lock(mutex_);
        watcher_ = std::move(watcher);
    }

  private:
    std::mutex mutex_;
    std::function<void(std::string_view)> watcher_;
};

/// What the station tells, kept for the test to wait on.
class Recorder {
  public:
    StationListener listener() {
        StationListener listener;
        listener.laneChanged = [this](int lane, const LaneStatus& status) {
            std::lock_guard lock(mutex_);
            statuses_[lane].push_back(status);
            changed_.notify_all();
        };
        listener.runLogged = [this](const ProductionLogEntry& entry, const LogWrite& written) {
            std::lock_guard lock(mutex_);
            runs_.push_back(entry);
            logErrors_ += written.error.value_or("");
            changed_.notify_all();
        };
        return listener;
    }
    /// Waits (generously: a loaded machine is slow) until the check holds.
    bool waitFor(const std::function<bool()>& check, std::chrono::seconds timeout = 90s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, check);
    }
    bool waitForPhase(int lane, LanePhase phase, int board) {
        return waitFor(
            [&] { return lastLocked(lane).phase == phase && lastLocked(lane).board == board; });
    }
    LaneStatus last(int lane) {
        std::lock_guard lock(mutex_);
        return lastLocked(lane);
    }
    std::vector<ProductionLogEntry> runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    bool sawStep(int lane, LaneStep step) {
        std::lock_guard lock(mutex_);
        for (const LaneStatus& status : statuses_[lane]) {
            if (status.phase == LanePhase::Working && status.step == step)
                return true;
        }
        return false;
    }
    std::string logErrors() {
        std::lock_guard lock(mutex_);
        return logErrors_;
    }

  private:
    LaneStatus lastLocked(int lane) {
        return statuses_[lane].empty() ? LaneStatus{} : statuses_[lane].back();
    }

    // Recursive: the checks waitFor() runs under the lock ask for statuses too.
    std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::map<int, std::vector<LaneStatus>> statuses_;
    std::vector<ProductionLogEntry> runs_;
    std::string logErrors_;
};

/// A simulated board socket: a simulator whose boards the test takes out and puts in.
class Socket {
  public:
    Socket(const fs::path& folder, const std::string& name, std::vector<std::string> options)
        : folder_(folder), name_(name) {
        std::vector<std::string> arguments = {
            "--flash",         file("flash.bin"), "--efuse",       file("efuse.txt"), "--stats",
            file("stats.txt"), "--control",       file("control"), "--flash-size",    "1MB"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim = std::make_unique<testing::SimProcess>("vexlo-esp32-sim", arguments);
    }
    std::string file(const std::string& what) const {
        return (folder_ / (name_ + "-" + what)).string();
    }
    const std::string& port() const { return sim->devicePath(); }
    void control(const std::string& line) const {
        std::ofstream(file("control"), std::ios::app) << line << "\n";
    }
    /// The flash writes of each board put in so far ("1,1,0"), once the simulator has ended.
    std::string boardWrites() {
        sim->stop();
        std::ifstream in(file("stats.txt"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("board_writes=", 0) == 0)
                return line.substr(13);
        }
        return "?";
    }

    std::unique_ptr<testing::SimProcess> sim;

  private:
    fs::path folder_;
    std::string name_;
};

class ProductionStationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app::installOutputSink(sink_);
        station_ = ProductionStation::create(folder_ / "log.csv", recorder_.listener());
    }
    void TearDown() override {
        station_->stop();
        EXPECT_TRUE(station_->waitUntilStopped(60s));
        app::installOutputSink(nullptr);
        sockets_.clear();
    }

    Socket& socket(std::vector<std::string> options = {"--no-pacing"}) {
        sockets_.push_back(std::make_unique<Socket>(
            folder_.path(), "s" + std::to_string(sockets_.size()), std::move(options)));
        return *sockets_.back();
    }
    LaneRun run(const Socket& socket, bool automatic, std::size_t imageSize = 48 * 1024) {
        const fs::path image = folder_ / "fw.bin";
        if (!fs::exists(image)) {
            testing::writeFileBytes(
                image, testing::bootableImage(imageSize, testing::firmwareLikeBytes(imageSize, 7)));
        }
        LaneRun run;
        run.port = socket.port();
        run.settings.automatic = automatic;
        run.write.image = image.string();
        run.write.imageMd5 = fileMd5(image).value_or("");
        run.write.flashSize = "1MB";
        return run;
    }
    std::string log() const {
        std::ifstream in(folder_ / "log.csv");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    vexlo::testing::TempFolder folder_;
    std::shared_ptr<QuietSink> sink_ = std::make_shared<QuietSink>();
    Recorder recorder_;
    std::shared_ptr<ProductionStation> station_;
    std::vector<std::unique_ptr<Socket>> sockets_;
};

// One automatic lane, board after board: a board is written once however long it stays, a
// silence of two seconds is a board taken out, and a new board that answers before that is taken
// at once.
TEST_F(ProductionStationTest, AnAutomaticLaneWritesEachBoardOnce) {
    Socket& board = socket();
    ASSERT_EQ(station_->start(1, run(board, true)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Done, 1));
    EXPECT_TRUE(recorder_.sawStep(1, LaneStep::Writing));
    const LaneStatus first = recorder_.last(1);
    EXPECT_EQ(first.mac, "24:0a:c4:12:34:56");

    // It stays, looked at for longer than a leaving board is given: not written again.
    std::this_thread::sleep_for(LaneCycle::kGoneAfter + 1s);
    EXPECT_EQ(recorder_.last(1).phase, LanePhase::Done);
    EXPECT_EQ(recorder_.runs().size(), 1u);

    board.control("out");
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Waiting, 1));
    board.control("in");
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Done, 2));
    EXPECT_EQ(recorder_.last(1).mac, "24:0a:c4:12:34:57");
    // Swapped quickly: the new board answers before the old one could seem gone.
    board.control("out");
    board.control("in");
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Done, 3));

    station_->stop();
    ASSERT_TRUE(station_->waitUntilStopped(30s));
    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].result, "passed") << i;
        EXPECT_EQ(runs[i].efuse, "burned") << i;
        EXPECT_EQ(runs[i].lane, 1);
    }
    EXPECT_EQ(runs[2].mac, "24:0a:c4:12:34:58");
    EXPECT_EQ(station_->tally().passed, 3);
    EXPECT_EQ(board.boardWrites(), "1,1,1");
    EXPECT_EQ(recorder_.logErrors(), "");
}

// A board whose fuse will not burn fails, with its MAC and why, and stays failed while it stays:
// nothing is tried on it again. Taken out, the next board passes.
TEST_F(ProductionStationTest, AFailedBoardStaysFailedUntilTakenOut) {
    Socket& board = socket({"--no-pacing", "--stuck-efuse-bit", "15"});
    ASSERT_EQ(station_->start(2, run(board, true)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitForPhase(2, LanePhase::Failed, 1));
    std::this_thread::sleep_for(LaneCycle::kGoneAfter + 1s);
    EXPECT_EQ(recorder_.last(2).phase, LanePhase::Failed);
    EXPECT_EQ(recorder_.runs().size(), 1u) << "not tried again while it stays";

    board.control("out");
    board.control("in");
    ASSERT_TRUE(recorder_.waitForPhase(2, LanePhase::Done, 2));
    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].result, "failed");
    EXPECT_EQ(runs[0].mac, "24:0a:c4:12:34:56") << "read before the burn";
    EXPECT_EQ(runs[0].efuse, "failed");
    EXPECT_NE(runs[0].reason.find("XPD_SDIO_TIEH"), std::string::npos) << runs[0].reason;
    EXPECT_EQ(runs[0].image, "fw.bin");
    EXPECT_EQ(runs[1].result, "passed");
    EXPECT_EQ(station_->tally().failed, 1);
    EXPECT_EQ(station_->tally().passed, 1);
    const std::string text = log();
    EXPECT_NE(text.find(",2," + board.port() + ",24:0a:c4:12:34:56,failed,"), std::string::npos)
        << text;
}

// A board that vanishes in the middle of its write is a failed board with its reason, and the
// loop goes on with the next board.
TEST_F(ProductionStationTest, ABoardThatVanishesMidWriteFailsAndTheLoopGoesOn) {
    Socket& board = socket({});  // paced: the write takes its time on the line
    ASSERT_EQ(station_->start(1, run(board, true, 512 * 1024)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitFor([&] {
        const LaneStatus status = recorder_.last(1);
        return status.phase == LanePhase::Working && status.step == LaneStep::Writing;
    }));
    board.control("out");
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Failed, 1));
    EXPECT_EQ(recorder_.last(1).failedAt, LaneStep::Writing);
    EXPECT_FALSE(recorder_.last(1).reason.empty());
    board.control("in");
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Done, 2));
    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].result, "failed");
    EXPECT_EQ(runs[0].efuse, "burned");
    EXPECT_FALSE(runs[0].reason.empty());
    EXPECT_EQ(runs[1].result, "passed");
    EXPECT_EQ(runs[1].mac, "24:0a:c4:12:34:57");
}

// A board swapped in the wait between its burn and its write is not taken for the one burned:
// the run fails, naming both boards.
TEST_F(ProductionStationTest, ABoardSwappedBetweenBurnAndWriteDoesNotPass) {
    Socket& board = socket();
    LaneRun single = run(board, false);
    single.settings.writeDelay = 3s;
    ASSERT_EQ(station_->start(1, single), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitFor([&] {
        const LaneStatus status = recorder_.last(1);
        return status.phase == LanePhase::Working && status.step == LaneStep::WaitingToWrite;
    }));
    board.control("out");
    board.control("in");
    ASSERT_TRUE(station_->waitUntilStopped(90s));
    EXPECT_EQ(recorder_.last(1).phase, LanePhase::Failed);
    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].result, "failed");
    EXPECT_EQ(runs[0].mac, "24:0a:c4:12:34:56");
    EXPECT_NE(runs[0].reason.find("written 24:0a:c4:12:34:57"), std::string::npos)
        << runs[0].reason;
    EXPECT_EQ(station_->tally().passed, 0);
}

// Stop: a waiting lane ends at once; a lane at work finishes its board, then ends.
TEST_F(ProductionStationTest, StopEndsWaitingLanesAtOnceAndWorkingOnesAfterTheirBoard) {
    Socket& empty = socket({"--no-pacing", "--empty"});
    Socket& slow = socket({"--efuse-busy", "400"});  // paced, and a slow eFuse controller
    ASSERT_EQ(station_->start(1, run(empty, true, 256 * 1024)), ProductionStation::Start::Started);
    ASSERT_EQ(station_->start(2, run(slow, true)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitFor([&] {
        return recorder_.last(1).phase == LanePhase::Waiting &&
               recorder_.last(2).phase == LanePhase::Working;
    }));
    station_->stop();
    ASSERT_TRUE(recorder_.waitFor([&] { return !station_->running(1); }));
    EXPECT_TRUE(station_->running(2)) << "still at work on its board";
    EXPECT_EQ(recorder_.last(1).phase, LanePhase::Idle);
    ASSERT_TRUE(station_->waitUntilStopped(90s));
    EXPECT_EQ(recorder_.last(2).phase, LanePhase::Done) << "its board was finished";
    ASSERT_EQ(recorder_.runs().size(), 1u);
    EXPECT_EQ(recorder_.runs()[0].result, "passed");
}

// Single runs: a port another program holds is "not reached" (no MAC, no board counted, never
// red); a board run twice is one board, its second row "passed again".
TEST_F(ProductionStationTest, TheRowsOfAnUnreachablePortAndARerunBoard) {
    Socket& board = socket();
    Socket& held = socket();
    std::unique_ptr<serial::SerialPort> holder = serial::makeSerialPort();
    holder->open(held.port(), 115200);
    ASSERT_EQ(station_->start(1, run(board, false)), ProductionStation::Start::Started);
    ASSERT_EQ(station_->start(3, run(held, false)), ProductionStation::Start::Started);
    ASSERT_TRUE(station_->waitUntilStopped(90s));
    EXPECT_EQ(recorder_.last(3).phase, LanePhase::NotReached);
    EXPECT_EQ(recorder_.last(3).look, ChipLook::Outcome::PortBusy);
    ASSERT_EQ(station_->start(1, run(board, false)), ProductionStation::Start::Started);
    ASSERT_TRUE(station_->waitUntilStopped(90s));
    EXPECT_EQ(recorder_.last(1).phase, LanePhase::Done);
    EXPECT_TRUE(recorder_.last(1).passedBefore) << "shown as passed before";

    std::map<int, std::vector<ProductionLogEntry>> byLane;
    for (const ProductionLogEntry& entry : recorder_.runs())
        byLane[entry.lane].push_back(entry);
    ASSERT_EQ(byLane[3].size(), 1u);
    EXPECT_EQ(byLane[3][0].result, "not reached");
    EXPECT_EQ(byLane[3][0].mac, "");
    EXPECT_NE(byLane[3][0].reason.find("busy"), std::string::npos) << byLane[3][0].reason;
    ASSERT_EQ(byLane[1].size(), 2u);
    EXPECT_EQ(byLane[1][0].result, "passed");
    EXPECT_EQ(byLane[1][1].result, "passed again");
    EXPECT_EQ(byLane[1][1].efuse, "already burned");
    EXPECT_EQ(station_->tally().passed, 1);
    EXPECT_EQ(station_->tally().failed, 0);
    const std::string text = log();
    EXPECT_NE(text.find(",3," + held.port() + ",,not reached,"), std::string::npos) << text;
    EXPECT_NE(text.find(",passed again,,already burned,fw.bin,"), std::string::npos) << text;
    EXPECT_NE(text.find(",1MB,dout,80MHz,921600,low,c84014\n"), std::string::npos) << text;
    holder->close();
}

// Leaving while a board is written (the window closed, the program ending) never cuts the write:
// the board is finished and logged before the process's exit goes on.
TEST_F(ProductionStationTest, LeavingDuringAWriteFinishesAndLogsTheBoard) {
    Socket& board = socket({});  // paced: the write takes its time on the line
    ASSERT_EQ(station_->start(3, run(board, true, 512 * 1024)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.sawStep(3, LaneStep::Writing); }));
    EXPECT_EQ(station_->workingLanes(), std::vector<int>{3});
    // The window is gone; only the exit's wait holds the station now.
    std::weak_ptr<ProductionStation> left = station_;
    station_.reset();
    ProductionStation::finishEveryStation();
    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 1u) << "logged before the exit went on";
    EXPECT_EQ(runs[0].result, "passed");
    EXPECT_EQ(runs[0].lane, 3);
    EXPECT_NE(log().find(",3," + board.port() + ",24:0a:c4:12:34:56,passed,"), std::string::npos);
    EXPECT_EQ(board.boardWrites(), "3")
        << "one write of the bootloader, the partition table and the application, each a run";
    station_ = left.lock();
    if (!station_)
        station_ = ProductionStation::create(folder_ / "log.csv", recorder_.listener());
}

// The boards a log knows are known to the next station on it (a window opened again, another
// day): a board that passed with this image and is still in its socket, or is put in again, is
// left alone and logged so; the counts go on from today's rows.
TEST_F(ProductionStationTest, AReopenedStationLeavesPassedBoardsAlone) {
    Socket& board = socket();
    ASSERT_EQ(station_->start(2, run(board, true)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitForPhase(2, LanePhase::Done, 1));
    station_->stop();
    ASSERT_TRUE(station_->waitUntilStopped(30s));

    Recorder reopened;
    station_ = ProductionStation::create(folder_ / "log.csv", reopened.listener());
    EXPECT_EQ(station_->tally().passed, 1) << "today's count goes on";
    EXPECT_EQ(station_->tally().rowsFromLog, 1);
    ASSERT_EQ(station_->start(2, run(board, true)), ProductionStation::Start::Started);
    ASSERT_TRUE(reopened.waitForPhase(2, LanePhase::Done, 1));
    LaneStatus found = reopened.last(2);
    EXPECT_TRUE(found.alreadyPassed);
    ASSERT_TRUE(found.passedBefore);
    // Taken out and put in again: the same board, still left alone.
    board.control("out");
    ASSERT_TRUE(reopened.waitForPhase(2, LanePhase::Waiting, 1));
    board.control("in mac=24:0a:c4:12:34:56 fuses-burned keep-flash");
    ASSERT_TRUE(reopened.waitForPhase(2, LanePhase::Done, 2));
    EXPECT_TRUE(reopened.last(2).alreadyPassed);
    station_->stop();
    ASSERT_TRUE(station_->waitUntilStopped(30s));

    const std::vector<ProductionLogEntry> runs = reopened.runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const ProductionLogEntry& row : runs) {
        EXPECT_EQ(row.result, "already passed");
        EXPECT_EQ(row.mac, "24:0a:c4:12:34:56");
        EXPECT_EQ(row.imageMd5, "") << "nothing was written";
        EXPECT_NE(row.reason.find("left alone"), std::string::npos) << row.reason;
    }
    EXPECT_EQ(station_->tally().passed, 1) << "one board, however often it was seen";
    EXPECT_EQ(board.boardWrites(), "1,0") << "written once, by the first station";
}

// A board taken out at 60 % of its write, where the port stays (a fixture's adapter): the lane
// says so before the write's own wait has run out, the row says the same, and the lane keeps
// showing it for a while even when the board is put back at once; then the board is written anew.
TEST_F(ProductionStationTest, ABoardPulledMidWriteIsSeenGoneAtOnceAndShownAWhile) {
    Socket& board = socket({});  // paced
    std::atomic<bool> pulled = false;
    std::atomic<std::chrono::steady_clock::rep> pulledAt{0};
    sink_->watch([&](std::string_view text) {
        const std::optional<int> percent = progressPercent(text);
        if (percent && *percent >= 60 && *percent < 100 && !pulled.exchange(true)) {
            board.control("out");
            pulledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        }
    });
    ASSERT_EQ(station_->start(1, run(board, true, 1024 * 1024)), ProductionStation::Start::Started);
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.last(1).pulledAt.has_value(); }));
    sink_->watch({});
    const LaneStatus shown = recorder_.last(1);
    EXPECT_TRUE(recorder_.runs().empty()) << "told while the write was still ending";
    EXPECT_EQ(shown.phase, LanePhase::Failed);
    EXPECT_GE(*shown.pulledAt, 60);
    EXPECT_LT(*shown.pulledAt, 70);
    EXPECT_EQ(shown.reason, pulledReason(*shown.pulledAt));

    // Put back at once: still shown as taken out until kPulledShown has passed.
    board.control("in mac=24:0a:c4:12:34:56 fuses-burned keep-flash");
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.runs().size() == 1; }));
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(recorder_.last(1).phase, LanePhase::Failed);
    EXPECT_EQ(recorder_.last(1).pulledAt, shown.pulledAt);
    ASSERT_TRUE(recorder_.waitForPhase(1, LanePhase::Done, 2));
    const auto shownFor =
        std::chrono::steady_clock::now() -
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(pulledAt.load()));
    EXPECT_GE(shownFor, LaneCycle::kPulledShown);

    const std::vector<ProductionLogEntry> runs = recorder_.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].result, "failed");
    EXPECT_EQ(runs[0].reason, pulledReason(*shown.pulledAt));
    EXPECT_EQ(runs[0].mac, "24:0a:c4:12:34:56");
    EXPECT_EQ(runs[1].result, "passed") << "written anew once back";
    EXPECT_EQ(runs[1].mac, "24:0a:c4:12:34:56");
    EXPECT_EQ(runs[1].efuse, "already burned");
}

// A module whose flash runs at 1.8 V is refused its 3.3 V burn: the lane fails with the reason
// in the window's words, nothing is burned or written, and the log row keeps the strap and the
// flash ID the burn read.
TEST_F(ProductionStationTest, AOnePointEightVoltModuleIsRefusedAndTheRowSaysWhy) {
    Socket& fixed = socket({"--no-pacing", "--fuses-1v8", "--mtdi-high"});
    Socket& lowVoltageFlash = socket({"--no-pacing", "--jedec-id", "0x1460ef"});
    ASSERT_EQ(station_->start(1, run(fixed, false)), ProductionStation::Start::Started);
    LaneRun chinese = run(lowVoltageFlash, false);
    chinese.texts.voltageFlashIs1V8 = "已拒绝：Flash（ID {id}）属于 {family}，是 1.8 V 的器件。";
    ASSERT_EQ(station_->start(2, chinese), ProductionStation::Start::Started);
    ASSERT_TRUE(station_->waitUntilStopped(90s));

    for (int lane : {1, 2}) {
        EXPECT_EQ(recorder_.last(lane).phase, LanePhase::Failed) << lane;
        EXPECT_EQ(recorder_.last(lane).failedAt, LaneStep::Burning) << lane;
    }
    EXPECT_EQ(recorder_.last(2).reason,
              "已拒绝：Flash（ID ef6014）属于 Winbond W25Q..FW/JW/NW，是 1.8 V 的器件。");
    std::map<int, ProductionLogEntry> byLane;
    for (const ProductionLogEntry& entry : recorder_.runs())
        byLane[entry.lane] = entry;
    ASSERT_EQ(byLane.size(), 2u);
    EXPECT_EQ(byLane[1].result, "failed");
    EXPECT_EQ(byLane[1].efuse, "failed");
    EXPECT_NE(byLane[1].reason.find("the eFuses fix it at 1.8 V"), std::string::npos)
        << byLane[1].reason;
    EXPECT_EQ(byLane[1].mtdiStrap, "high");
    EXPECT_EQ(byLane[1].flashId, "c84014");
    EXPECT_EQ(byLane[2].mtdiStrap, "low");
    EXPECT_EQ(byLane[2].flashId, "ef6014");
    const std::string text = log();
    EXPECT_NE(text.find("baud,mtdi_strap,flash_id\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",high,c84014\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Refused to set the flash voltage to 3.3 V"), std::string::npos) << text;

    EXPECT_EQ(fixed.boardWrites(), "0");
    EXPECT_EQ(lowVoltageFlash.boardWrites(), "0");
    for (Socket* board : {&fixed, &lowVoltageFlash}) {
        std::ifstream in(board->file("efuse.txt"));
        std::string word;
        for (int i = 0; i <= 4; ++i)
            in >> word;
        EXPECT_EQ(std::stoul(word, nullptr, 0) & (1u << 15), 0u) << "XPD_SDIO_TIEH not burned";
    }
}

}  // namespace
}  // namespace vexlo::flashing
