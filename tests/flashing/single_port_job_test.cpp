#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashing/lane_states.h"
#include "flashing/single_port_job.h"

namespace vexlo::flashing {
namespace {

FlashConfig flashJob(const std::string& port) {
    FlashConfig config = loadConfig();
    config.port = port;
    config.baud = "250000";
    config.firmware = "/images/board.bin";
    config.flashSize = "4MB";
    return config;
}

// What a watcher is told, as one sequence.
SinglePortJob::Watcher journalOf(std::vector<std::string>& news) {
    SinglePortJob::Watcher watcher;
    watcher.output = [&news](const std::string& text) { news.push_back("out:" + text); };
    watcher.state = [&news](int state) { news.push_back("state=" + std::to_string(state)); };
    watcher.failed = [&news](const FailureAdvice& advice) {
        news.push_back("advice:" + advice.english());
    };
    return watcher;
}

// A window opened mid-job gets the job so far at once, and the rest as it comes, each piece
// once: the text, the progress, the outcome with its plain line.
TEST(SinglePortJob, AWindowOpenedMidJobGetsItSoFarThenItsNews) {
    SinglePortJob record;
    EXPECT_EQ(record.snapshot().id, 0u) << "no job yet";
    std::optional<FlashingOwner> owner = record.begin(flashJob("COM5"));
    ASSERT_TRUE(owner);
    owner->output("Chip is ESP32-D0WD-V3 (revision v3.0)\n");
    owner->output("Flash will be erased from 0x00000000 to 0x0003ffff...\n");
    owner->output("Writing at 0x00010000... (40 %)\n");

    std::vector<std::string> news;
    auto [sofar, watchNumber] = record.watch(journalOf(news));
    EXPECT_TRUE(sofar.running);
    EXPECT_EQ(sofar.state, ESP_DL_DOWNLOADING);
    EXPECT_EQ(sofar.config.baud, "250000");
    EXPECT_EQ(sofar.percent, 38) << "40 % of the write, the hash check to come";
    EXPECT_EQ(sofar.phase, JobPhase::Writing);
    EXPECT_EQ(sofar.console,
              "Chip is ESP32-D0WD-V3 (revision v3.0)\nFlash will be erased from 0x00000000 to "
              "0x0003ffff...\nWriting at 0x00010000... (40 %)\n");

    owner->output("Writing at 0x00020000... (80 %)\n");
    owner->failed({JobFailure::Kind::SerialPort, "the device disconnected", 5, "I/O error"});
    owner->setWindowState(ESP_DL_FAIL);
    owner->refresh();
    const std::string lost =
        "The connection to the board on COM5 was lost during the write (unplugged?): the board "
        "is half-written and will not start until it is written again. Plug it in, check the "
        "cable and press Start again.";
    EXPECT_EQ(news, (std::vector<std::string>{"out:Writing at 0x00020000... (80 %)\n",
                                              "advice:" + lost, "state=9"}));
    const SinglePortJob::Snapshot ended = record.snapshot();
    EXPECT_FALSE(ended.running);
    EXPECT_EQ(ended.state, ESP_DL_FAIL);
    EXPECT_EQ(ended.percent, 76);
    ASSERT_TRUE(ended.advice);
    EXPECT_EQ(ended.advice->english(), lost);

    record.unwatch(watchNumber);
    owner->output("late\n");
    EXPECT_EQ(news.size(), 3u) << "an ended watch hears nothing more";
}

// One job at a time; the next starts afresh, and what the earlier job's worker still reports
// changes nothing. A window that closes ends only its own watch.
TEST(SinglePortJob, OneJobAtATimeEachStartingAfresh) {
    SinglePortJob record;
    std::optional<FlashingOwner> first = record.begin(flashJob("COM5"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(record.running());
    EXPECT_FALSE(record.begin(flashJob("COM6"))) << "refused while a job runs";
    first->output("Writing at 0x00010000... (10 %)\n");
    first->setWindowState(ESP_DL_FINISH);
    EXPECT_FALSE(record.running());
    EXPECT_EQ(record.snapshot().state, ESP_DL_FINISH);

    FlashConfig erase = loadConfig();
    erase.isUpload = false;
    erase.port = "COM6";
    std::optional<FlashingOwner> second = record.begin(erase);
    ASSERT_TRUE(second);
    first->output("stale\n");
    first->setWindowState(ESP_DL_FAIL);
    const SinglePortJob::Snapshot job = record.snapshot();
    EXPECT_EQ(job.id, 2u);
    EXPECT_EQ(job.state, ESP_DL_ERASE);
    EXPECT_TRUE(job.running);
    EXPECT_EQ(job.console, "");
    EXPECT_FALSE(job.percent);
    EXPECT_FALSE(job.advice);

    std::vector<std::string> closedWindow, openWindow;
    const std::uint64_t closedNumber = record.watch(journalOf(closedWindow)).second;
    record.watch(journalOf(openWindow));
    record.unwatch(closedNumber);  // the window closed after the next one opened
    second->output("Erasing flash (this may take a while)...\n");
    second->failed({JobFailure::Kind::Fatal, "Timed out waiting for packet header", 0, {}});
    EXPECT_TRUE(closedWindow.empty());
    ASSERT_EQ(openWindow.size(), 2u);
    EXPECT_EQ(openWindow[1],
              "advice:The erase failed partway (see the line above): the board will not start "
              "until an image is written. Check the cable and the board's power, then try "
              "again.");
}

// A job that succeeds ends with its summary, after everything the engine and the worker wrote,
// in the job's words; the watcher hears the phases as they change, then the summary, then the
// state.
TEST(SinglePortJob, ASuccessEndsWithItsSummary) {
    SinglePortJob record;
    FlashConfig config = flashJob("COM5");
    config.backupFolder = "/home/u/Documents/vexlo-backups";
    config.summaryTexts.restarted = "开发板正在启动新固件。";
    std::optional<FlashingOwner> owner = record.begin(config);
    ASSERT_TRUE(owner);
    std::vector<std::string> news;
    SinglePortJob::Watcher watcher = journalOf(news);
    watcher.progress = [&news](JobPhase phase, std::optional<int> percent) {
        news.push_back("phase=" + std::to_string(static_cast<int>(phase)) + " " +
                       std::to_string(percent.value_or(-1)));
    };
    record.watch(std::move(watcher));
    owner->output("Reading at 0x00000000... (0 %)\n");
    owner->output("Flash will be erased from 0x00000000 to 0x0003ffff...\n");
    WriteFacts facts;
    facts.fileFirmware = AppDescription{"laser_fw", "v1.4.0", "", "", ""};
    facts.written = true;
    facts.restarted = true;
    owner->facts(facts);
    owner->output(
        "\nFirmware successfully flashed. The board was reset and starts its new "
        "firmware.\n");
    owner->setWindowState(ESP_DL_FINISH);

    const std::string summary = "\nWritten: laser_fw v1.4.0.\n开发板正在启动新固件。\n";
    EXPECT_EQ(news, (std::vector<std::string>{
                        "out:Reading at 0x00000000... (0 %)\n", "phase=1 0",
                        "out:Flash will be erased from 0x00000000 to 0x0003ffff...\n", "phase=2 50",
                        "out:\nFirmware successfully flashed. The board was reset and starts its "
                        "new firmware.\n",
                        "out:" + summary, "state=10"}));
    const std::string console = record.snapshot().console;
    EXPECT_EQ(console.substr(console.size() - summary.size()), summary) << "the last lines";

    // A failed job ends with its advice alone.
    std::optional<FlashingOwner> failing = record.begin(flashJob("COM5"));
    ASSERT_TRUE(failing);
    failing->facts(facts);
    failing->failed({JobFailure::Kind::Fatal, "Timed out waiting for packet header", 0, {}});
    failing->setWindowState(ESP_DL_FAIL);
    EXPECT_EQ(record.snapshot().console, "");
    EXPECT_TRUE(record.snapshot().advice);
}

}  // namespace
}  // namespace vexlo::flashing
