// The summary that ends a single-port job, and the one progress share that runs over it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashing/job_progress.h"
#include "flashing/job_summary.h"

namespace vexlo::flashing {
namespace {

using Outcome = SettingsKeepDecision::Outcome;

AppDescription firmware(const char* project, const char* version) {
    AppDescription app;
    app.projectName = project;
    app.version = version;
    app.date = "Mar  1 2024";
    app.idfVersion = "v5.1";
    return app;
}

FlashConfig updateJob() {
    FlashConfig config = loadConfig();
    config.port = "COM5";
    config.firmware = "/downloads/laser_fw_1.4.0.bin";
    config.keepSettings = true;
    return config;
}

WriteFacts update() {
    WriteFacts facts;
    facts.boardRead = true;
    facts.boardFirmware = firmware("laser_fw", "v1.3.0");
    facts.fileFirmware = firmware("laser_fw", "v1.4.0");
    facts.settingsDecided = true;
    facts.settings = Outcome::Kept;
    facts.keptUnchanged = true;
    facts.written = true;
    return facts;
}

TEST(JobSummary, SaysWhatWasWrittenWhatWasKeptAndWhatTheBoardDoesNow) {
    WriteFacts restartedWithBackup = update();
    restartedWithBackup.backupFile = "/home/u/Documents/vexlo-backups/board.bin";
    restartedWithBackup.restarted = true;
    WriteFacts otherProject = update();
    otherProject.boardFirmware = firmware("grbl_esp32", "1.3a");
    otherProject.settings = Outcome::Replaced;
    WriteFacts blankBoard = update();
    blankBoard.boardFirmware.reset();
    blankBoard.settings = Outcome::NotFound;
    WriteFacts noApplication = update();
    noApplication.fileFirmware.reset();
    noApplication.settings = Outcome::Untouched;
    WriteFacts notAsked = update();
    notAsked.settings = Outcome::Silent;

    struct Case {
        const char* name;
        WriteFacts facts;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"update restarted, backed up",
         restartedWithBackup,
         {"Updated: laser_fw v1.3.0 → v1.4.0.",
          "Settings and WiFi kept (read back unchanged after the write).",
          "Backup: /home/u/Documents/vexlo-backups/board.bin.",
          "The board is starting its new firmware."}},
        {"update left in the loader",
         update(),
         {"Updated: laser_fw v1.3.0 → v1.4.0.",
          "Settings and WiFi kept (read back unchanged after the write).",
          "To start the new firmware, press the board's EN/RST button, or switch the laser off "
          "and on again."}},
        {"another project, settings replaced",
         otherProject,
         {"Written: laser_fw v1.4.0 in place of grbl_esp32 1.3a.",
          "Settings and WiFi replaced by the file's.",
          "To start the new firmware, press the board's EN/RST button, or switch the laser off "
          "and on again."}},
        {"a board with nothing on it",
         blankBoard,
         {"Written: laser_fw v1.4.0.",
          "No settings and WiFi were found to keep: the whole file was written.",
          "To start the new firmware, press the board's EN/RST button, or switch the laser off "
          "and on again."}},
        {"a file without an application description",
         noApplication,
         {"Written: laser_fw_1.4.0.bin.", "Settings and WiFi kept (the file does not reach them).",
          "To start the new firmware, press the board's EN/RST button, or switch the laser off "
          "and on again."}},
        {"keeping not asked",
         notAsked,
         {"Updated: laser_fw v1.3.0 → v1.4.0.",
          "To start the new firmware, press the board's EN/RST button, or switch the laser off "
          "and on again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jobSummary(updateJob(), c.facts), c.lines);
    }

    FlashConfig erase = loadConfig();
    erase.isUpload = false;
    EXPECT_EQ(jobSummary(erase, WriteFacts{}),
              std::vector<std::string>{
                  "Flash erased: the board starts again once firmware is written to it."});
}

// The window's language words it, the facts fill it in.
TEST(JobSummary, WordedByTheJobsTexts) {
    FlashConfig config = updateJob();
    config.summaryTexts.updated = "已更新：{project} {from} → {to}。";
    config.summaryTexts.settingsKept = "设置和WiFi已保留（写入后校验未变）。";
    config.summaryTexts.backup = "备份：{file}。";
    config.summaryTexts.restarted = "开发板正在启动新固件。";
    WriteFacts facts = update();
    facts.backupFile = "D:\\备份\\board.bin";
    facts.restarted = true;
    EXPECT_EQ(jobSummary(config, facts),
              (std::vector<std::string>{"已更新：laser_fw v1.3.0 → v1.4.0。",
                                        "设置和WiFi已保留（写入后校验未变）。",
                                        "备份：D:\\备份\\board.bin。", "开发板正在启动新固件。"}));
}

/// Feeds the lines one by one; the phase and share after each.
std::vector<std::pair<JobPhase, int>> follow(JobProgress& progress,
                                             const std::vector<std::string>& lines) {
    std::vector<std::pair<JobPhase, int>> seen;
    for (const std::string& line : lines) {
        progress.read(line + "\n");
        seen.emplace_back(progress.phase(), progress.percent().value_or(-1));
    }
    return seen;
}

// Backup, write of the two regions around the kept settings, and their hash checks: one share
// that runs once from 0 to 100, and the phase the status names.
TEST(JobProgress, OneShareOverBackupWriteAndVerify) {
    JobProgress progress(false, true);
    EXPECT_EQ(progress.phase(), JobPhase::Connecting);
    EXPECT_FALSE(progress.percent());
    const auto seen =
        follow(progress, {"Chip is ESP32-D0WD-V3 (revision v3.0)", "Reading at 0x00000000... (0 %)",
                          "Reading at 0x00200000... (50 %)", "Reading at 0x00400000... (100 %)",
                          "The write skips 0x9000-0xe000, the board's settings and WiFi.",
                          "Flash will be erased from 0x00000000 to 0x00008fff...",
                          "Flash will be erased from 0x0000e000 to 0x0003ffff...",
                          "Writing at 0x00000000... (0 %)", "Writing at 0x00004800... (50 %)",
                          "Wrote 36864 bytes at 0x00000000 in 0.4 seconds (700.0 kbit/s)...",
                          "Hash of data verified.", "Writing at 0x0000e000... (0 %)",
                          "Writing at 0x00027000... (50 %)", "Writing at 0x0003ffff... (100 %)",
                          "Wrote 204800 bytes at 0x0000e000 in 2.1 seconds (780.0 kbit/s)...",
                          "Hash of data verified.", "Leaving..."});
    const std::vector<std::pair<JobPhase, int>> expected = {
        {JobPhase::Connecting, -1}, {JobPhase::BackingUp, 0},
        {JobPhase::BackingUp, 25},  {JobPhase::BackingUp, 50},
        {JobPhase::BackingUp, 50},  {JobPhase::Writing, 50},
        {JobPhase::Writing, 50},    {JobPhase::Writing, 50},
        {JobPhase::Writing, 53},  // 36 KB of 240 KB: 7.5 % of the write's half, half written
        {JobPhase::Verifying, 53},  {JobPhase::Verifying, 57},
        {JobPhase::Writing, 57},    {JobPhase::Writing, 77},
        {JobPhase::Writing, 97},    {JobPhase::Verifying, 97},
        {JobPhase::Verifying, 100}, {JobPhase::Verifying, 100},
    };
    EXPECT_EQ(seen, expected);
}

TEST(JobProgress, WithoutBackupTheWriteFillsItAllAndAnEraseHasNoShare) {
    JobProgress write(false, false);
    const auto seen = follow(write, {"Flash will be erased from 0x00000000 to 0x0003ffff...",
                                     "Writing at 0x00020000... (50 %)",
                                     "Writing at 0x00010000... (25 %)",  // never backwards
                                     "Hash of data verified."});
    EXPECT_EQ(seen, (std::vector<std::pair<JobPhase, int>>{{JobPhase::Writing, 0},
                                                           {JobPhase::Writing, 47},
                                                           {JobPhase::Writing, 47},
                                                           {JobPhase::Writing, 100}}));

    JobProgress erase(true, true);
    EXPECT_EQ(erase.phase(), JobPhase::Erasing);
    follow(erase, {"Erasing flash (this may take a while)...", "Writing at 0x0 (50 %)"});
    EXPECT_EQ(erase.phase(), JobPhase::Erasing);
    EXPECT_FALSE(erase.percent());
}

}  // namespace
}  // namespace vexlo::flashing
