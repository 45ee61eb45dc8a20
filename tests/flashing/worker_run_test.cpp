#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "esp32/chip_tool.h"
#include "esp32_test_images.h"
#include "flashing/busy_port_registry.h"
#include "flashing/flash_config.h"
#include "flashing/flashing_thread.h"
#include "flashing/lane_states.h"
#include "flashing/single_port_job.h"
#include "support/sim_process.h"

namespace vexlo::flashing {
namespace {

// One journal for everything the worker does, so that the order of its writes, state changes
// and refresh requests can be compared as one sequence.
class Journal {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

std::string failedEvent(const JobFailure& failure) {
    const char* kinds[] = {"serial", "fatal", "other"};
    return std::string("failed:") + kinds[static_cast<int>(failure.kind)] + ":" + failure.message;
}

class RecordingSink : public app::OutputSink {
  public:
    explicit RecordingSink(Journal& journal) : journal_(journal) {}
    void write(std::string_view text) override {
        if (beforeWrite)
            beforeWrite(text);
        journal_.add("out:" + std::string(text));
    }
    std::function<void(std::string_view)> beforeWrite;

  private:
    Journal& journal_;
};

FlashingOwner recordingOwner(Journal& journal) {
    FlashingOwner owner{
        [&journal](int state) { journal.add("window=" + std::to_string(state)); },
        [&journal](int lane, int state) {
            journal.add("lane" + std::to_string(lane) + "=" + std::to_string(state));
        },
        [&journal] { journal.add("refresh"); },
    };
    owner.failed = [&journal](const JobFailure& failure) { journal.add(failedEvent(failure)); };
    return owner;
}

// The chips the jobs run against: a simulated ESP32, a port that does not exist, and a
// simulated chip that is no ESP32 (the engine gives up with a fatal error).
class Chips {
  public:
    Chips()
        : folder_(std::filesystem::temp_directory_path() /
                  ("vexlo-worker-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(folder_);
        const auto sound = testing::fullImage(testing::kSmallestFullImage, {0x5a});
        std::ofstream(image(), std::ios::binary)
            .write(reinterpret_cast<const char*>(sound.data()),
                   static_cast<std::streamsize>(sound.size()));
        workingSim_ = std::make_unique<testing::SimProcess>(
            "vexlo-esp32-sim",
            std::vector<std::string>{"--no-pacing", "--flash", (folder_ / "flash.bin").string()});
        failingSim_ = std::make_unique<testing::SimProcess>(
            "vexlo-esp32-sim", std::vector<std::string>{"--no-pacing", "--chip-id", "0x000007c6"});
        working = workingSim_->devicePath();
        failing = failingSim_->devicePath();
    }
    ~Chips() {
        workingSim_.reset();
        failingSim_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::string image() const { return (folder_ / "board.bin").string(); }

    std::string working;
    std::string missing = "/dev/vexlo-no-such-port";
    std::string failing;

  private:
    std::filesystem::path folder_;
    std::unique_ptr<testing::SimProcess> workingSim_, failingSim_;
};

class WorkerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        sink_ = std::make_shared<RecordingSink>(journal_);
        app::installOutputSink(sink_);
    }
    void TearDown() override { app::installOutputSink(nullptr); }

    std::vector<std::string> run(const FlashConfig& config) {
        auto claim = BusyPortRegistry::instance().tryClaim(config.port);
        EXPECT_TRUE(claim.has_value());
        auto worker =
            std::make_shared<FlashingThread>(recordingOwner(journal_), config, std::move(*claim));
        worker->run();
        EXPECT_EQ(worker->retrytime(), 0);
        EXPECT_FALSE(BusyPortRegistry::instance().busy(config.port))
            << "the port is given back when the job ends";
        return journal_.events();
    }

    FlashConfig flash(const std::string& port, int lane) const {
        FlashConfig config = loadConfig();
        config.num = lane;
        config.port = port;
        config.baud = "921600";
        config.firmware = chips_.image();
        config.mode = "dout";
        config.flashSize = "4MB";
        config.erase_before_flash = true;
        return config;
    }
    FlashConfig erase(const std::string& port, int lane) const {
        FlashConfig config = loadConfig();
        config.isUpload = false;
        config.num = lane;
        config.port = port;
        return config;
    }
    FlashConfig efuse(const std::string& port, int lane) const {
        FlashConfig config = erase(port, lane);
        config.isBurn = true;
        return config;
    }

    Chips chips_;
    Journal journal_;
    std::shared_ptr<RecordingSink> sink_;
};

std::vector<std::string> line(const std::string& text) {
    return {"out:" + text, "out:\n"};
}

// Production lanes tag their lines; the single-port window's lane 0 writes them as they are.
std::string laneTag(int lane) {
    return lane == 0 ? "" : "Panel-" + std::to_string(lane);
}

std::string commandLine(int lane, const FlashConfig& config) {
    return "\n" + laneTag(lane) + "Command: " + joinArguments(toolArguments(config)) + "\n";
}

std::string erasedText(int lane) {
    return "\n" + laneTag(lane) +
           "Flash successfully erased.\nThe board starts again once an image is flashed.";
}

std::string successText(int lane) {
    return "\n" + laneTag(lane) +
           "Firmware successfully flashed. Unplug/replug or reset device \n"
           "to switch back to normal boot mode.";
}

// Expected is the worker's own part of the journal: every state change and refresh request,
// exactly and in order, and each of its writes in that order, with the engine's output
// allowed in between.
void expectWorkerSequence(const std::vector<std::string>& actual,
                          const std::vector<std::string>& expected) {
    std::vector<std::string> actualStates, expectedStates;
    for (const auto& e : actual)
        if (e.rfind("out:", 0) != 0)
            actualStates.push_back(e);
    for (const auto& e : expected)
        if (e.rfind("out:", 0) != 0)
            expectedStates.push_back(e);
    EXPECT_EQ(actualStates, expectedStates);

    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < actual.size() && actual[at] != want)
            ++at;
        ASSERT_LT(at, actual.size())
            << "missing, or out of order: " << ::testing::PrintToString(want) << "\nin "
            << ::testing::PrintToString(actual);
        ++at;
    }
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(WorkerRun, SuccessfulJobsWriteTheirLinesAndReportInOrder) {
    struct Case {
        const char* name;
        FlashConfig config;
        std::vector<std::string> expected;
    };
    const FlashConfig flash0 = flash(chips_.working, 0), flash3 = flash(chips_.working, 3);
    const FlashConfig erase0 = erase(chips_.working, 0), efuse2 = efuse(chips_.working, 2);
    auto running = [](const FlashConfig& c) {
        return line("Running " + joinArguments(toolArguments(c)) + "...");
    };
    const std::vector<Case> cases = {
        // Lane 0 sets no lane state: the outcome is the window-level state alone.
        {"flash on lane 0", flash0,
         concat({line(commandLine(0, flash0)),
                 running(flash0),
                 line(successText(0)),
                 {"refresh", "window=10"}})},
        {"flash on lane 3", flash3,
         concat({line(commandLine(3, flash3)),
                 running(flash3),
                 {"lane3=10"},
                 line(successText(3)),
                 {"refresh", "window=10"}})},
        {"erase says the flash was erased", erase0,
         concat({line(commandLine(0, erase0)),
                 running(erase0),
                 line(erasedText(0)),
                 {"refresh", "window=10"}})},
        {"eFuse writes no success line", efuse2,
         concat({line(commandLine(2, efuse2)), {"lane2=17", "refresh", "window=10"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        std::vector<std::string> events = run(c.config);
        expectWorkerSequence(events, c.expected);
        if (jobKind(c.config) == FlashJobKind::Efuse) {
            for (const auto& e : events) {
                EXPECT_EQ(e.find("Running"), std::string::npos);
                EXPECT_EQ(e.find("successfully"), std::string::npos);
            }
        }
        if (jobKind(c.config) == FlashJobKind::Erase) {
            for (const auto& e : events)
                EXPECT_EQ(e.find("Firmware successfully flashed"), std::string::npos);
        }
    }
}

template <class Failure>
Failure failureOf(const std::function<void()>& job) {
    try {
        job();
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
    }
    ADD_FAILURE() << "the job did not fail";
    return Failure("", 0, "");
}

TEST_F(WorkerRun, FailedJobsWriteTheirLinesAndReportFailureInOrder) {
    struct Case {
        const char* name;
        FlashConfig config;
        std::vector<std::string> expected;
        std::string lastEvent;
    };
    const FlashConfig flash0 = flash(chips_.missing, 0), erase2 = erase(chips_.missing, 2);
    const FlashConfig fatal0 = flash(chips_.failing, 0), fatal4 = flash(chips_.failing, 4);
    const FlashConfig efuse1 = efuse(chips_.missing, 1);
    const FlashConfig efuse3 = efuse(chips_.failing, 3);

    auto serial =
        failureOf<SerialPortFailure>([&] { runFlashTool(toolArguments(flash0), flash0.num); });
    auto efuseSerial =
        failureOf<SerialPortFailure>([&] { runEfuseTool(toolArguments(efuse1), efuse1.num); });
    auto efuseRerun =
        failureOf<SerialPortFailure>([&] { runEfuseTool(toolArguments(efuse1), std::nullopt); });
    auto fatalOf = [](const std::function<void()>& job) {
        try {
            job();
            ADD_FAILURE() << "the failing chip did not fail";
        } catch (const FatalError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const std::string fatal = fatalOf([&] { runFlashTool(toolArguments(fatal0), 0); });
    const std::string efuseFatal = fatalOf([&] { runEfuseTool(toolArguments(efuse3), 3); });
    const std::string efuseFatalRerun =
        fatalOf([&] { runEfuseTool(toolArguments(efuse3), std::nullopt); });
    auto running = [](const FlashConfig& c) {
        return line("Running " + joinArguments(toolArguments(c)) + "...");
    };
    auto serialLines = [&](int lane, const SerialPortFailure& f) {
        std::string tag = "Panel-" + std::to_string(lane);
        return concat(
            {line(tag + "------SerialException-------\n"),
             line(tag + f.what()),
             {failedEvent({JobFailure::Kind::SerialPort, f.what(), f.errorNumber(), f.errorText()}),
              "window=9"},
             line(tag + std::to_string(f.errorNumber()))});
    };
    // A production lane's failure reasons carry its tag; lane 0's stand alone.
    auto reason = [](int lane, const std::string& text) {
        return lane == 0 ? text : "Panel-" + std::to_string(lane) + " " + text;
    };
    auto fatalLines = [&](int lane, const std::string& message) {
        return concat({line("Panel-" + std::to_string(lane) + "----------FatalError------------"),
                       line(reason(lane, message)),
                       {failedEvent({JobFailure::Kind::Fatal, message, 0, {}}), "window=9"}});
    };

    const std::vector<Case> cases = {
        // Lane 0 says what failed in one line, tells the owner how, then the state; the window
        // adds what to do.
        {"serial port failure, lane 0", flash0,
         concat({line(commandLine(0, flash0)),
                 running(flash0),
                 line(std::string("Serial port failure: ") + serial.what() + " (error " +
                      std::to_string(serial.errorNumber()) + ": " + serial.errorText() + ")"),
                 {failedEvent({JobFailure::Kind::SerialPort, serial.what(), serial.errorNumber(),
                               serial.errorText()}),
                  "window=9", "refresh"}}),
         "refresh"},
        // After a production lane's serial port failure the error text line is the last thing
        // written.
        {"serial port failure of an erase, lane 2", erase2,
         concat({line(commandLine(2, erase2)),
                 running(erase2),
                 serialLines(2, serial),
                 {"lane2=9", "refresh"},
                 line(reason(2, serial.errorText()))}),
         "out:\n"},
        // After a fatal error the refresh request comes last; the window state changes first.
        {"fatal error, lane 0", fatal0,
         concat({line(commandLine(0, fatal0)),
                 running(fatal0),
                 line("A fatal error occurred: " + fatal),
                 {failedEvent({JobFailure::Kind::Fatal, fatal, 0, {}}), "window=9", "refresh"}}),
         "refresh"},
        {"fatal error, lane 4", fatal4,
         concat({line(commandLine(4, fatal4)),
                 running(fatal4),
                 fatalLines(4, fatal),
                 {"lane4=9", "refresh"}}),
         "refresh"},
        // The eFuse tool's second run (without a lane) fails on the missing port as well: the
        // lane is still marked failed and the window asked to refresh.
        {"eFuse job whose repeated run fails too", efuse1,
         concat({line(commandLine(1, efuse1)),
                 serialLines(1, efuseSerial),
                 line("Panel-1------------Error-------------"),
                 line(std::string("Panel-1") + efuseRerun.what()),
                 {failedEvent({JobFailure::Kind::Other, efuseRerun.what(), 0, {}}), "window=9",
                  "lane1=19", "refresh"}}),
         "refresh"},
        {"eFuse job on a chip that is no ESP32", efuse3,
         concat({line(commandLine(3, efuse3)),
                 fatalLines(3, efuseFatal),
                 line("Panel-3------------Error-------------"),
                 line("Panel-3" + efuseFatalRerun),
                 {failedEvent({JobFailure::Kind::Other, efuseFatalRerun, 0, {}}), "window=9",
                  "lane3=19", "refresh"}}),
         "refresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        std::vector<std::string> events = run(c.config);
        expectWorkerSequence(events, c.expected);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.lastEvent);
        if (c.lastEvent == "out:\n") {
            EXPECT_EQ(events[events.size() - 2], c.expected[c.expected.size() - 2]);
        }
    }
}

// Whatever else ends a job (here the output failing under the worker) still marks it failed,
// with the message in the console, instead of leaving the window "downloading" for good.
TEST_F(WorkerRun, AnyOtherFailureStillMarksTheJobFailed) {
    struct Case {
        const char* name;
        FlashConfig config;
        std::function<void()> thrower;
        std::string message;
        std::vector<std::string> laneEvents;
    };
    const std::vector<Case> cases = {
        {"standard exception, lane 0",
         flash(chips_.working, 0),
         [] { throw std::runtime_error("console gone"); },
         "console gone",
         {}},
        {"anything else, lane 2",
         erase(chips_.working, 2),
         [] { throw 42; },
         "unknown error",
         {"lane2=9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        bool thrown = false;
        sink_->beforeWrite = [&](std::string_view text) {
            if (!thrown && text.rfind("Running ", 0) == 0) {
                thrown = true;
                c.thrower();
            }
        };
        std::vector<std::string> events = run(c.config);
        sink_->beforeWrite = nullptr;
        const std::vector<std::string> lines =
            c.config.num == 0
                ? line("Error: " + c.message)
                : concat({line(laneTag(c.config.num) + "------------Error-------------"),
                          line(laneTag(c.config.num) + c.message)});
        expectWorkerSequence(
            events, concat({line(commandLine(c.config.num, c.config)),
                            lines,
                            {failedEvent({JobFailure::Kind::Other, c.message, 0, {}}), "window=9"},
                            c.laneEvents,
                            {"refresh"}}));
        EXPECT_EQ(events.back(), "refresh");
    }
}

// The single-port window's jobs report to its record, whatever window is open: their whole
// text (none of it reaches the process's output), progress and state, and for a failure the
// plain line of what the engine said, read from the engine's own words.
TEST_F(WorkerRun, SinglePortJobsLeaveTheirWholeStoryInTheRecord) {
    testing::SimProcess silent("vexlo-esp32-sim", {"--no-pacing", "--silent"});
    testing::SimProcess vanishing("vexlo-esp32-sim", {"--no-pacing", "--vanish-after", "2"});
    const std::filesystem::path folder = std::filesystem::path(chips_.image()).parent_path();
    const std::filesystem::path large = folder / "large.bin";
    testing::writeFileBytes(
        large, testing::fullImage(256 * 1024, testing::firmwareLikeBytes(200 * 1024, 3)));
    const std::filesystem::path job = folder / "job.bin";
    {
        std::ofstream out(job);
        for (int i = 0; i < 500; ++i)  // reaches past 0x1000, where the check looks
            out << "G1 X10.5 Y20 F1500\n";
    }

    auto flashing = [&](const std::string& port, const std::filesystem::path& file) {
        FlashConfig config = flash(port, 0);
        config.firmware = file.string();
        return config;
    };
    struct Case {
        const char* name;
        FlashConfig config;
        int state;
        std::string advice;  // empty: none
        std::string text;    // a text of the job that the record keeps
    };
    const std::vector<Case> cases = {
        {"written", flash(chips_.working, 0), ESP_DL_FINISH, "", "Firmware successfully flashed."},
        {"no such port", flash(chips_.missing, 0), ESP_DL_FAIL,
         chips_.missing + " is not there (any more): plug the board in, open the COM list, "
                          "choose its port and try again.",
         "Serial port failure: could not open port " + chips_.missing},
        {"no answer", erase(silent.devicePath(), 0), ESP_DL_FAIL,
         "The board on " + silent.devicePath() +
             " did not answer. Use a USB cable that carries "
             "data (a charge-only cable does not), check that " +
             silent.devicePath() +
             " is the board's port and that its USB driver (CH340 or CP210x) is installed, then "
             "hold "
             "BOOT while you press EN and try again.",
         "A fatal error occurred: Failed to connect to ESP32: No serial data received."},
        {"no ESP32", flash(chips_.failing, 0), ESP_DL_FAIL,
         "The chip on " + chips_.failing +
             " is not an ESP32: choose the port of the ESP32 board "
             "and try again. Nothing was written.",
         "A fatal error occurred: The chip is not an ESP32"},
        {"a G-code job", flashing(chips_.working, job), ESP_DL_FAIL,
         "job.bin is a text file (a G-code job?), not firmware. Nothing was written: choose the "
         "ESP32 firmware image (.bin or .hex).",
         "A fatal error occurred: job.bin is a text file"},
        {"unplugged mid-write", flashing(vanishing.devicePath(), large), ESP_DL_FAIL,
         "The connection to the board on " + vanishing.devicePath() +
             " was lost during the write (unplugged?): the board is half-written and will not "
             "start until it is written again. Plug it in, check the cable and press Start "
             "again.",
         "Writing at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_.clear();
        SinglePortJob record;
        std::optional<FlashingOwner> owner = record.begin(c.config);
        ASSERT_TRUE(owner);
        auto claim = BusyPortRegistry::instance().tryClaim(c.config.port);
        std::make_shared<FlashingThread>(std::move(*owner), c.config, std::move(*claim))->run();

        const SinglePortJob::Snapshot ended = record.snapshot();
        EXPECT_FALSE(ended.running);
        EXPECT_EQ(ended.state, c.state);
        EXPECT_EQ(ended.advice ? ended.advice->english() : "", c.advice) << ended.console;
        EXPECT_EQ(ended.console.rfind(commandLine(0, c.config), 0), 0u) << ended.console;
        EXPECT_NE(ended.console.find(c.text), std::string::npos) << ended.console;
        EXPECT_EQ(ended.percent.has_value(), c.text == "Writing at" || c.state == ESP_DL_FINISH);
        EXPECT_TRUE(journal_.events().empty()) << ::testing::PrintToString(journal_.events());
    }
}

}  // namespace
}  // namespace vexlo::flashing
