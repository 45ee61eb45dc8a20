#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flashing/lane_display.h"
#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/production_lanes.h"
#include "flashing/production_log.h"

namespace vexlo::flashing {
namespace {

TEST(LaneRouting, TheFirstTagInLaneOrderWins) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"Panel-3 Writing at 0x00001000... (45 %)\n", 3},
        {"Panel-2 and Panel-1 in one text", 1},
        {"\nPanel-4Command: set_flash_voltage 3.3V --port /dev/pts/4\n", 4},
        {"Panel-0Command: --port COM5", 0},  // the single-port window's lane
        {"Panel 1 Panel-", 0},
        {"\n", 0},  // the bare line end after each worker line
        {"", 0},
        {"panel-1 lower case", 0},
    };
    for (const auto& [text, lane] : cases)
        EXPECT_EQ(laneOfText(text), lane) << text;
}

TEST(LaneRouting, ProgressIsTheWholeNumberBeforePercentClamped) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"Panel-3 Writing at 0x00001000... (45 %)", 45},
        {"Writing at 0x00100000... (100 %)", 100},
        {"Writing at (  7%) and (9 %)", 7},
        {"Writing at (250 %)", 100},
        {"Writing at (99999999999999999999 %)", 100},
        {"Writing at (-3 %)", 0},
        {"Writing at (4.5 %)", std::nullopt},
        {"Writing at ( %)", std::nullopt},
        {"Writing at 0x1000 (45", std::nullopt},
        {"Writing at 45 %) (", std::nullopt},  // "%)" before "("
        {"Writing at (abc %)", std::nullopt},
    };
    for (const auto& [text, percent] : cases)
        EXPECT_EQ(progressPercent(text), percent) << text;
}

TEST(LaneRouting, MarksAndMac) {
    const LaneText both = readLaneText("Panel-1 MAC: 24:0a:c4:00:00:01 Writing at 0x0 (1 %)");
    EXPECT_TRUE(both.mac);
    EXPECT_TRUE(both.writing);
    EXPECT_FALSE(both.nothingToBurn || both.burnSuccessful);
    EXPECT_TRUE(readLaneText("Panel-2 The eFuses ... are already burned. Nothing to burn.\n")
                    .nothingToBurn);
    EXPECT_TRUE(readLaneText("Panel-2 Burn Successful\n").burnSuccessful);
    EXPECT_EQ(macOfText("Panel-1 MAC: 24:0a:c4:12:34:56\n"), "24:0a:c4:12:34:56");
    EXPECT_EQ(macOfText("Panel-1 MAC:\n"), std::nullopt);
    EXPECT_EQ(macOfText("no address"), std::nullopt);
}

TEST(LaneDisplay, EveryShownCodeHasItsLabelAndColour) {
    struct Row {
        int code;
        const char* label;
        const char* background;
    };
    const std::vector<Row> rows = {
        {ESP_DL_IDLE, "空闲中", "#39d919"},     {ESP_DL_DOWNLOADING, "下载中", "#39d919"},
        {ESP_DL_FAIL, "失败", "#ff0000"},       {ESP_DL_CONNECT_ERROR, "连接错误", "#ff0000"},
        {ESP_DL_FINISH, "完成", "#39d919"},     {ESP_BURN_CHECKING, "检测熔丝中", "#39d919"},
        {ESP_BURN_FAIL, "熔丝失败", "#ff0000"}, {ESP_BURN_FINISH, "熔丝完成", "#39d919"},
        {ESP_BURN_BURNED, "已熔丝", "#39d919"},
    };
    for (const Row& row : rows) {
        const auto look = laneLook(row.code);
        ASSERT_TRUE(look) << row.code;
        EXPECT_STREQ(look->label, row.label);
        EXPECT_STREQ(look->background, row.background);
    }
    // The codes lanes take without a row keep the button's look.
    for (int code : {ESP_DL_DOWNLOAD_ERROR, ESP_BURN_CHECK_FINISH, ESP_BURN_CHECK_FAIL, 0, 15})
        EXPECT_FALSE(laneLook(code)) << code;
}

TEST(ProductionLanesRefresh, RepaintsOnlyChangedLanesAndEnablesWhenNoneDownloads) {
    ProductionLanes lanes;
    ProductionLanes::Refresh first = lanes.refresh();
    ASSERT_EQ(first.repaints.size(), 3u) << "lane 1 was last shown idle already";
    EXPECT_EQ(first.repaints[0].lane, 2);
    EXPECT_EQ(first.repaints[2].code, ESP_DL_IDLE);
    EXPECT_TRUE(first.enableButtons);
    EXPECT_TRUE(lanes.refresh().repaints.empty());

    lanes.setState(3, ESP_DL_DOWNLOADING);
    lanes.setState(4, ESP_BURN_CHECK_FAIL);
    ProductionLanes::Refresh busy = lanes.refresh();
    EXPECT_EQ(busy.repaints.size(), 2u);
    EXPECT_FALSE(busy.enableButtons);
    EXPECT_EQ(lanes.lastShown(4), ESP_BURN_CHECK_FAIL);
    lanes.setState(3, ESP_DL_FINISH);
    EXPECT_TRUE(lanes.refresh().enableButtons);
}

TEST(ProductionLanesSequence, OneWritePerEfuseJobAndTheFirstBurnTextDecides) {
    ProductionLanes lanes;
    lanes.writeAfterBurn = true;
    lanes.efuseJobStarted(2, "/dev/pts/9");
    lanes.takeText(2, "Panel-2 Burn Successful\n");
    EXPECT_EQ(lanes.state(2), ESP_BURN_FINISH);
    const std::optional<int> job = lanes.armWrite(2);
    ASSERT_TRUE(job);
    EXPECT_EQ(lanes.state(2), ESP_DL_DOWNLOADING);
    // A repeated burn text of the same job changes nothing and arms nothing.
    lanes.takeText(2, "Panel-2 Nothing to burn.\n");
    EXPECT_EQ(lanes.state(2), ESP_DL_DOWNLOADING);
    EXPECT_FALSE(lanes.armWrite(2));

    // Without the write, the first burn text stays: later ones of another kind do not undo it.
    lanes.writeAfterBurn = false;
    lanes.efuseJobStarted(3, "/dev/pts/10");
    lanes.takeText(3, "Panel-3 Nothing to burn.\n");
    lanes.takeText(3, "Panel-3 Burn Successful\n");
    EXPECT_EQ(lanes.state(3), ESP_BURN_BURNED);
    EXPECT_FALSE(lanes.armWrite(3));
}

TEST(ProductionLanesSequence, AWriteWaitsForItsEfuseJobAndIsCancelledWhenItFails) {
    ProductionLanes lanes;
    lanes.writeAfterBurn = true;
    lanes.efuseJobStarted(1, "/dev/pts/1");
    lanes.takeText(1, "Panel-1 Burn Successful\n");
    const int job = *lanes.armWrite(1);
    EXPECT_EQ(lanes.writeDue(1, job), ProductionLanes::WriteStep::Wait);
    ProductionLanes::JobEnd end = lanes.jobEnded(1, ESP_BURN_CHECK_FINISH);
    EXPECT_EQ(end.writesToStart, 1);
    EXPECT_FALSE(end.entry) << "the run goes on with its write";
    EXPECT_EQ(lanes.state(1), ESP_BURN_CHECK_FINISH);

    // A burn text, then the job fails: the lane shows the failure and its write is cancelled.
    lanes.efuseJobStarted(4, "/dev/pts/4");
    lanes.takeText(4, "Panel-4 Burn Successful\n");
    const int failing = *lanes.armWrite(4);
    end = lanes.jobEnded(4, ESP_BURN_CHECK_FAIL);
    EXPECT_EQ(lanes.state(4), ESP_BURN_FAIL);
    EXPECT_EQ(end.writesToStart, 0);
    ASSERT_TRUE(end.entry);
    EXPECT_EQ(end.entry->result, "failed");
    EXPECT_EQ(end.entry->efuse, "burned");
    EXPECT_EQ(lanes.writeDue(4, failing), ProductionLanes::WriteStep::Cancel);

    // An eFuse job that returns without a burn text has not done its work either.
    lanes.efuseJobStarted(3, "/dev/pts/3");
    end = lanes.jobEnded(3, ESP_BURN_CHECK_FINISH);
    EXPECT_EQ(lanes.state(3), ESP_BURN_FAIL);
    ASSERT_TRUE(end.entry);
    EXPECT_EQ(end.entry->efuse, "failed");
    EXPECT_EQ(lanes.failed(), 2);
}

TEST(ProductionLanesSequence, ARunsRecordCarriesWhatItsJobsSaid) {
    ProductionLanes lanes;
    lanes.writeAfterBurn = true;
    lanes.efuseJobStarted(2, "/dev/pts/7");
    lanes.takeText(2, "Panel-2 The eFuses for 3.3V are already burned. Nothing to burn.\n");
    const int job = *lanes.armWrite(2);
    EXPECT_FALSE(lanes.jobEnded(2, ESP_BURN_CHECK_FINISH).entry);
    ASSERT_EQ(lanes.writeDue(2, job), ProductionLanes::WriteStep::Start);
    lanes.flashJobStarted(2, "/dev/pts/7", "fw.bin", std::string(32, 'a'));
    EXPECT_TRUE(lanes.busy(2));
    lanes.takeText(2, "Panel-2 MAC: 24:0a:c4:00:00:02\n");
    const ProductionLanes::JobEnd end = lanes.jobEnded(2, ESP_DL_FINISH);
    ASSERT_TRUE(end.entry);
    EXPECT_EQ(end.entry->lane, 2);
    EXPECT_EQ(end.entry->port, "/dev/pts/7");
    EXPECT_EQ(end.entry->mac, "24:0a:c4:00:00:02");
    EXPECT_EQ(end.entry->efuse, "already burned");
    EXPECT_EQ(end.entry->image, "fw.bin");
    EXPECT_EQ(end.entry->result, "passed");
    EXPECT_EQ(lanes.passed(), 1);
    EXPECT_FALSE(lanes.busy(2));

    // A write refused while the lane's own flash job runs leaves the lane alone.
    lanes.flashJobStarted(1, "/dev/pts/1", "fw.bin", "");
    EXPECT_FALSE(lanes.writeRefused(1, ESP_DL_FAIL));
    EXPECT_EQ(lanes.state(1), ESP_DL_DOWNLOADING);
}

class ProductionLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("production_log_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

TEST_F(ProductionLogTest, AppendsLinesUnderOneHeaderAndQuotesAwkwardNames) {
    const ProductionLog log(productionLogPath(folder_));
    ProductionLogEntry entry;
    entry.ended = std::chrono::system_clock::now();
    entry.lane = 3;
    entry.port = "COM7";
    entry.mac = "24:0a:c4:00:00:03";
    entry.efuse = "burned";
    entry.image = "fw, \"final\".bin";
    entry.imageMd5 = std::string(32, 'f');
    entry.result = "passed";
    entry.seconds = 12.34;
    ASSERT_EQ(log.append(entry), std::nullopt);
    entry.lane = 4;
    entry.result = "failed";
    ASSERT_EQ(log.append(entry), std::nullopt);

    const std::string text = read(log.file());
    EXPECT_EQ(text.rfind(productionLogHeader(), 0), 0u);
    EXPECT_EQ(text.find("date,", 1), std::string::npos) << "one header only";
    EXPECT_NE(text.find(",3,COM7,24:0a:c4:00:00:03,burned,\"fw, \"\"final\"\".bin\"," +
                        std::string(32, 'f') + ",passed,12.3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",4,COM7,"), std::string::npos);
}

TEST_F(ProductionLogTest, AnUnwritableLogSaysWhy) {
    const ProductionLog log(folder_ / "missing-folder" / "log.csv");
    const std::optional<std::string> error = log.append(ProductionLogEntry{});
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("missing-folder"), std::string::npos) << *error;
}

TEST_F(ProductionLogTest, FileMd5) {
    std::ofstream(folder_ / "abc.bin", std::ios::binary) << "abc";
    EXPECT_EQ(fileMd5(folder_ / "abc.bin"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(fileMd5(folder_ / "none.bin"), std::nullopt);
}

}  // namespace
}  // namespace vexlo::flashing
