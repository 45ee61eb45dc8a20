#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flashing/board_book.h"
#include "flashing/lane_cycle.h"
#include "flashing/lane_display.h"
#include "flashing/lane_notes.h"
#include "flashing/lane_routing.h"
#include "flashing/lane_states.h"
#include "flashing/production_lanes.h"
#include "flashing/production_log.h"
#include "flashing/production_log_reader.h"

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

// A lane's console is its own: the tag that routed a text there is left out, and a bare error
// number after it reads as one.
TEST(LaneRouting, ConsoleTextsWithoutTheirLaneTag) {
    struct Case {
        std::string text;
        int lane;
        std::string shown;
        std::optional<long> error;
    };
    const std::vector<Case> cases = {
        {"Panel-1 Writing at 0x00001000... (45 %)\n", 1, "Writing at 0x00001000... (45 %)\n", {}},
        {"\nPanel-4Command: set_flash_voltage 3.3V\n",
         4,
         "\nCommand: set_flash_voltage 3.3V\n",
         {}},
        {"Panel-116", 1, "", 16},  // lane 1, error 16: not "panel 116"
        {"Panel-35", 3, "", 5},
        {"Panel-1------SerialException-------\n", 1, "------SerialException-------\n", {}},
        {"Panel-2 Input/output error", 2, "Input/output error", {}},
        {"no tag here", 2, "no tag here", {}},
    };
    for (const Case& c : cases) {
        const LaneConsoleText shown = laneConsoleText(c.text, c.lane);
        EXPECT_EQ(shown.text, c.shown) << c.text;
        EXPECT_EQ(shown.errorNumber, c.error) << c.text;
    }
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

// Every code a lane shows has its label and colour; the Part's labels stay, and working, done,
// failed and "no board reached" have colours of their own.
TEST(LaneDisplay, EveryShownCodeHasItsLabelAndColour) {
    struct Row {
        int code;
        const char* label;
        const char* background;
    };
    const char* const working = "#1f6fd6";
    const std::vector<Row> rows = {
        {ESP_DL_IDLE, "空闲中", "#4a5261"},  // neutral: not the green of done
        {ESP_DL_DOWNLOADING, "下载中", working},
        {ESP_DL_FAIL, "失败", "#ff0000"},
        {ESP_DL_CONNECT_ERROR, "连接错误", "#ff0000"},
        {ESP_DL_FINISH, "完成", "#39d919"},
        {ESP_BURN_CHECKING, "检测熔丝中", working},
        {ESP_BURN_FAIL, "熔丝失败", "#ff0000"},
        {ESP_BURN_FINISH, "熔丝完成", "#39d919"},
        {ESP_BURN_BURNED, "已熔丝", "#39d919"},
        {ESP_LANE_WAITING, "等待中", "#5f6b7a"},
        {ESP_LANE_NOT_REACHED, "串口错误", "#c27c0e"},
        {ESP_BURN_NOT_BURNED, "未熔丝", "#7b4fc9"},
        {ESP_LANE_ALREADY_PASSED, "已通过", "#128c8c"},
        {ESP_BURN_BURNING, "烧写熔丝中", working},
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

// Each phase of a lane shows as itself: at work always in the working colour and striped, a lane
// that reached no board neither red nor counted as failed, an automatic lane's results asking for
// the board to be taken out.
TEST(LaneDisplay, APhaseShowsAsItself) {
    auto status = [](LanePhase phase, bool automatic = false) {
        LaneStatus s;
        s.phase = phase;
        s.automatic = automatic;
        return s;
    };
    struct Case {
        const char* name;
        LaneStatus status;
        int code;
        const char* label;
        LanePrompt prompt;
        bool working;
    };
    LaneStatus burning = status(LanePhase::Working);
    burning.step = LaneStep::Burning;
    LaneStatus burnedBefore = status(LanePhase::Working);
    burnedBefore.step = LaneStep::WaitingToWrite;
    LaneStatus writing = status(LanePhase::Working, true);
    writing.step = LaneStep::Writing;
    LaneStatus busy = status(LanePhase::NotReached);
    busy.look = ChipLook::Outcome::PortBusy;
    LaneStatus noBoard = status(LanePhase::NotReached);
    noBoard.look = ChipLook::Outcome::NoPort;
    LaneStatus failedBurn = status(LanePhase::Failed, true);
    LaneStatus failedWrite = status(LanePhase::Failed);
    failedWrite.failedAt = LaneStep::Writing;
    LaneStatus leaving = status(LanePhase::Leaving, true);
    leaving.result = LanePhase::Failed;
    LaneStatus stopped = status(LanePhase::Done, true);
    stopped.stopping = true;
    LaneStatus checked = status(LanePhase::Checked);
    LaneStatus alreadyPassed = status(LanePhase::Done, true);
    alreadyPassed.alreadyPassed = true;
    alreadyPassed.passedBefore = std::chrono::system_clock::now();
    LaneStatus pulled = failedWrite;
    pulled.pulledAt = 64;
    const std::vector<Case> cases = {
        {"idle", status(LanePhase::Idle), ESP_DL_IDLE, "空闲中", LanePrompt::None, false},
        {"waiting", status(LanePhase::Waiting, true), ESP_LANE_WAITING, "等待中",
         LanePrompt::WaitingForBoard, false},
        {"burning", burning, ESP_BURN_BURNING, "烧写熔丝中", LanePrompt::Burning, true},
        {"already passed", alreadyPassed, ESP_LANE_ALREADY_PASSED, "已通过",
         LanePrompt::AlreadyPassedTakeOut, false},
        {"pulled", pulled, ESP_DL_FAIL, "失败", LanePrompt::Pulled, false},
        {"burned before, write next", burnedBefore, ESP_BURN_BURNED, "已熔丝",
         LanePrompt::WaitingToWrite, true},
        {"writing", writing, ESP_DL_DOWNLOADING, "下载中", LanePrompt::Writing, true},
        {"done", status(LanePhase::Done), ESP_DL_FINISH, "完成", LanePrompt::Done, false},
        {"done, automatic", status(LanePhase::Done, true), ESP_DL_FINISH, "完成",
         LanePrompt::DoneTakeOut, false},
        {"done, stopped", stopped, ESP_DL_FINISH, "完成", LanePrompt::Done, false},
        {"failed burn", failedBurn, ESP_BURN_FAIL, "熔丝失败", LanePrompt::FailedTakeOut, false},
        {"failed write", failedWrite, ESP_DL_FAIL, "失败", LanePrompt::Failed, false},
        {"leaving", leaving, ESP_BURN_FAIL, "熔丝失败", LanePrompt::Leaving, false},
        {"port busy", busy, ESP_LANE_NOT_REACHED, "串口被占用", LanePrompt::PortBusy, false},
        {"no board", noBoard, ESP_LANE_NOT_REACHED, "无开发板", LanePrompt::NoBoard, false},
        {"not burned", checked, ESP_BURN_NOT_BURNED, "未熔丝", LanePrompt::FusesNotBurned, false},
    };
    for (const Case& c : cases) {
        const LaneShow show = laneShow(c.status);
        EXPECT_EQ(show.code, c.code) << c.name;
        EXPECT_STREQ(show.look.label, c.label) << c.name;
        EXPECT_EQ(show.prompt, c.prompt) << c.name;
        EXPECT_EQ(show.working, c.working) << c.name;
        if (c.working) {
            EXPECT_STREQ(show.look.background, laneLook(ESP_DL_DOWNLOADING)->background) << c.name;
        }
    }
    EXPECT_STRNE(laneShow(busy).look.background, laneShow(failedWrite).look.background);
    LaneStatus passedBefore = status(LanePhase::Done, true);
    passedBefore.passedBefore = std::chrono::system_clock::now();
    EXPECT_EQ(laneShow(passedBefore).prompt, LanePrompt::PassedBeforeTakeOut);
    EXPECT_EQ(laneShow(passedBefore).passedBefore, passedBefore.passedBefore);
}

TEST(ProductionLanesRefresh, RepaintsOnlyChangedLanesAndEnablesWhenNoneDownloads) {
    ProductionLanes lanes;
    ProductionLanes::Refresh first = lanes.refresh();
    ASSERT_EQ(first.repaints.size(), 3u) << "lane 1 was last shown idle already";
    EXPECT_EQ(first.repaints[0].lane, 2);
    EXPECT_EQ(first.repaints[2].show.code, ESP_DL_IDLE);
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

    // A status repaints its lane only when what it shows changes.
    LaneStatus waiting;
    waiting.phase = LanePhase::Waiting;
    waiting.automatic = true;
    lanes.setStatus(1, waiting);
    EXPECT_EQ(lanes.refresh().repaints.size(), 1u);
    waiting.reason = "another look, the same picture";
    lanes.setStatus(1, waiting);
    EXPECT_TRUE(lanes.refresh().repaints.empty());
}

// A lane's loop is driven here by hand: each step is told what it found.
class LaneCycleTest : public ::testing::Test {
  protected:
    using Kind = LaneCycle::Next::Kind;

    static ChipLook chip(const std::string& mac, bool burned = false) {
        ChipLook look;
        look.outcome = ChipLook::Outcome::Chip;
        look.mac = mac;
        look.flashVoltageBurned = burned;
        return look;
    }
    static ChipLook none(ChipLook::Outcome outcome, const std::string& message = "") {
        ChipLook look;
        look.outcome = outcome;
        look.message = message;
        return look;
    }
    /// The moment `seconds` after the test's start.
    LaneMoment at(double seconds) const {
        LaneMoment moment;
        const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
        moment.steady = start_.steady + span;
        moment.wall = start_.wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        std::chrono::duration<double>(seconds));
        return moment;
    }

    LaneMoment start_;
};

// Start on one board: look, burn, the lane's wait, write, end; one write per burn, and the
// record says what was found and done. A board whose fuses were burned before is "already
// burned".
TEST_F(LaneCycleTest, ASingleRunLooksBurnsWaitsAndWritesOnce) {
    for (const bool burnedBefore : {false, true}) {
        SCOPED_TRACE(burnedBefore);
        LaneSettings settings;
        settings.writeDelay = std::chrono::seconds(5);
        LaneCycle cycle(settings);
        EXPECT_EQ(cycle.begin(at(0)).kind, Kind::Look);
        EXPECT_EQ(cycle.status().phase, LanePhase::Working);
        EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:02", burnedBefore), std::nullopt, at(0.2)).kind,
                  Kind::Burn);
        EXPECT_EQ(cycle.status().mac, "24:0a:c4:00:00:02");
        const LaneCycle::Next write = cycle.burned(true, "", false, at(1.0));
        EXPECT_EQ(write.kind, Kind::Write);
        EXPECT_EQ(write.after, std::chrono::seconds(5));
        EXPECT_EQ(cycle.status().step, LaneStep::WaitingToWrite);
        EXPECT_EQ(cycle.status().burnedNow, !burnedBefore);
        EXPECT_FALSE(cycle.takeEndedRun()) << "the run goes on with its write";
        cycle.writeBegins();
        EXPECT_EQ(cycle.wrote(true, "", at(9.5)).kind, Kind::End);
        EXPECT_EQ(cycle.status().phase, LanePhase::Done);
        const std::optional<LaneRunEnd> run = cycle.takeEndedRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->result, "passed");
        EXPECT_EQ(run->mac, "24:0a:c4:00:00:02");
        EXPECT_EQ(run->efuse, burnedBefore ? "already burned" : "burned");
        EXPECT_TRUE(run->writeAsked);
        EXPECT_NEAR(run->seconds, 9.5, 0.01);
        EXPECT_FALSE(cycle.takeEndedRun()) << "taken once";
    }
}

// A burn that fails ends the run failed, with its reason and the MAC read before it, and nothing
// is written. A burn that could not open the port reached no board: not a failed board.
TEST_F(LaneCycleTest, AFailedBurnWritesNothingAndAnUnreachablePortIsNoFailure) {
    LaneCycle cycle(LaneSettings{});
    cycle.begin(at(0));
    cycle.looked(chip("24:0a:c4:00:00:04"), std::nullopt, at(0.1));
    EXPECT_EQ(cycle.burned(false, "eFuses failed: XPD_SDIO_TIEH never burned", false, at(1)).kind,
              Kind::End);
    EXPECT_EQ(cycle.status().phase, LanePhase::Failed);
    EXPECT_EQ(cycle.status().failedAt, LaneStep::Burning);
    std::optional<LaneRunEnd> run = cycle.takeEndedRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result, "failed");
    EXPECT_EQ(run->efuse, "failed");
    EXPECT_EQ(run->mac, "24:0a:c4:00:00:04");
    EXPECT_EQ(run->reason, "eFuses failed: XPD_SDIO_TIEH never burned");

    LaneCycle busy(LaneSettings{});
    busy.begin(at(0));
    busy.looked(chip("24:0a:c4:00:00:05"), std::nullopt, at(0.1));
    busy.burned(false, "could not open port /dev/pts/8: Device or resource busy", true, at(0.2));
    EXPECT_EQ(busy.status().phase, LanePhase::NotReached);
    EXPECT_EQ(busy.status().look, ChipLook::Outcome::PortBusy);
    run = busy.takeEndedRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result, "not reached");
    EXPECT_EQ(run->mac, "");
}

// Start and the eFuse check on a port where no board answers: the run reached none and says why.
// The check reads the fuses and burns nothing; the burn asked for after it burns and ends.
TEST_F(LaneCycleTest, NoBoardAndTheEfuseCheck) {
    for (const ChipLook::Outcome outcome :
         {ChipLook::Outcome::NoPort, ChipLook::Outcome::NoAnswer, ChipLook::Outcome::PortBusy}) {
        LaneCycle cycle(LaneSettings{});
        cycle.begin(at(0));
        EXPECT_EQ(cycle.looked(none(outcome, "why"), std::nullopt, at(0.5)).kind, Kind::End);
        EXPECT_EQ(cycle.status().phase, LanePhase::NotReached);
        EXPECT_EQ(cycle.status().look, outcome);
        const auto run = cycle.takeEndedRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->result, "not reached");
        EXPECT_EQ(run->reason, "why");
    }

    LaneSettings check;
    check.task = LaneTask::CheckFuses;
    for (const bool burned : {false, true}) {
        LaneCycle cycle(check);
        cycle.begin(at(0));
        EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:06", burned), std::nullopt, at(0.1)).kind,
                  Kind::End)
            << "a check never burns";
        EXPECT_EQ(cycle.status().phase, LanePhase::Checked);
        EXPECT_EQ(cycle.status().fusesBurned, burned);
        const auto run = cycle.takeEndedRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->result, "checked");
        EXPECT_EQ(run->efuse, burned ? "burned" : "not burned");
        EXPECT_FALSE(run->writeAsked);
    }
    LaneSettings burn;
    burn.task = LaneTask::Burn;
    LaneCycle cycle(burn);
    cycle.begin(at(0));
    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:06"), std::nullopt, at(0.1)).kind, Kind::Burn);
    EXPECT_EQ(cycle.burned(true, "", false, at(1)).kind, Kind::End);
    EXPECT_EQ(cycle.status().phase, LanePhase::Checked);
    EXPECT_TRUE(cycle.status().fusesBurned && cycle.status().burnedNow);
    EXPECT_EQ(cycle.takeEndedRun()->efuse, "burned");
}

// An automatic lane: it waits, takes a board, and then watches it. The same MAC keeps it done and
// is never run again; a silent spell shorter than kGoneAfter is a board still there; then it has
// left. The next board is taken as soon as it answers, also before the last one seemed gone.
TEST_F(LaneCycleTest, AnAutomaticLaneTakesEachBoardOnceAndNoticesItLeave) {
    LaneSettings settings;
    settings.automatic = true;
    LaneCycle cycle(settings);
    EXPECT_EQ(cycle.begin(at(0)).kind, Kind::Look);
    EXPECT_EQ(cycle.status().phase, LanePhase::Waiting);
    LaneCycle::Next next = cycle.looked(none(ChipLook::Outcome::NoPort), std::nullopt, at(0.1));
    EXPECT_EQ(next.kind, Kind::Look);
    EXPECT_EQ(next.after, LaneCycle::kLookPause);
    EXPECT_EQ(cycle.status().phase, LanePhase::Waiting);

    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:01"), std::nullopt, at(1)).kind, Kind::Burn);
    EXPECT_EQ(cycle.status().board, 1);
    EXPECT_EQ(cycle.burned(true, "", false, at(2)).after, LaneCycle::Duration::zero())
        << "an automatic lane writes at once";
    cycle.writeBegins();
    EXPECT_EQ(cycle.wrote(true, "", at(9)).kind, Kind::Look);
    EXPECT_EQ(cycle.status().phase, LanePhase::Done);
    ASSERT_TRUE(cycle.takeEndedRun());

    // It stays: looked at again and again, never burned or written again.
    struct Step {
        double at;
        ChipLook look;
        LanePhase phase;
    };
    const std::vector<Step> steps = {
        {9.3, chip("24:0a:c4:00:00:01"), LanePhase::Done},
        {9.6, none(ChipLook::Outcome::NoAnswer), LanePhase::Leaving},
        {10.4, chip("24:0a:c4:00:00:01"), LanePhase::Done},  // a loose contact, not a swap
        {11.0, none(ChipLook::Outcome::NoAnswer), LanePhase::Leaving},
        {12.2, none(ChipLook::Outcome::NoAnswer), LanePhase::Leaving},
        {12.5, none(ChipLook::Outcome::NoAnswer), LanePhase::Waiting},  // 2.1 s of silence
    };
    for (const Step& step : steps) {
        EXPECT_EQ(cycle.looked(step.look, std::nullopt, at(step.at)).kind, Kind::Look) << step.at;
        EXPECT_EQ(cycle.status().phase, step.phase) << step.at;
    }
    EXPECT_FALSE(cycle.takeEndedRun());

    // Board 2 answers; when it is done, board 3 answers on the same port right away.
    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:02"), std::nullopt, at(14)).kind, Kind::Burn);
    cycle.burned(true, "", false, at(15));
    cycle.wrote(true, "", at(20));
    cycle.takeEndedRun();
    EXPECT_EQ(cycle.looked(none(ChipLook::Outcome::NoAnswer), std::nullopt, at(20.5)).kind,
              Kind::Look);
    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:03"), std::nullopt, at(21)).kind, Kind::Burn);
    EXPECT_EQ(cycle.status().board, 3);
    EXPECT_EQ(cycle.status().mac, "24:0a:c4:00:00:03");

    // A port that goes is a board gone at once (a board with its own USB chip unplugged).
    cycle.burned(true, "", false, at(22));
    cycle.wrote(false, "Timed out waiting for packet header", at(24));
    EXPECT_EQ(cycle.status().phase, LanePhase::Failed);
    EXPECT_EQ(cycle.looked(none(ChipLook::Outcome::NoPort), std::nullopt, at(24.3)).kind,
              Kind::Look);
    EXPECT_EQ(cycle.status().phase, LanePhase::Waiting);
}

// A failed board stays failed while it stays, and is tried again only once it has been taken out
// and put back. A board that passed earlier in the window is never run again.
TEST_F(LaneCycleTest, AFailedBoardStaysFailedAndAPassedOneIsNotRunAgain) {
    LaneSettings settings;
    settings.automatic = true;
    LaneCycle cycle(settings);
    cycle.begin(at(0));
    cycle.looked(chip("24:0a:c4:00:00:07"), std::nullopt, at(0.1));
    EXPECT_EQ(cycle.burned(false, "stuck fuse", false, at(1)).kind, Kind::Look);
    EXPECT_EQ(cycle.takeEndedRun()->result, "failed");
    for (double t = 1.3; t < 6; t += 0.3) {
        EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:07"), std::nullopt, at(t)).kind, Kind::Look);
        EXPECT_EQ(cycle.status().phase, LanePhase::Failed);
    }
    cycle.looked(none(ChipLook::Outcome::NoPort), std::nullopt, at(6.2));
    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:07"), std::nullopt, at(7)).kind, Kind::Burn)
        << "put back after leaving: tried again";

    LaneCycle again(settings);
    again.begin(at(0));
    const auto passed = std::chrono::system_clock::now() - std::chrono::minutes(5);
    EXPECT_EQ(again.looked(chip("24:0a:c4:00:00:08"), passed, at(0.1)).kind, Kind::Look);
    EXPECT_EQ(again.status().phase, LanePhase::Done);
    EXPECT_EQ(again.status().passedBefore, passed);
    EXPECT_TRUE(again.status().alreadyPassed);
    const std::optional<LaneRunEnd> left = again.takeEndedRun();
    ASSERT_TRUE(left) << "logged as left alone";
    EXPECT_EQ(left->result, "already passed");
    EXPECT_FALSE(left->writeBegun);
    EXPECT_EQ(left->reason, alreadyPassedReason(passed));
}

// A board taken out mid-write fails at its share; its lane shows so for kPulledShown whatever
// answers meanwhile, even the same board put back, which is then written anew.
TEST_F(LaneCycleTest, APulledBoardIsShownAWhileThenWrittenAnew) {
    LaneSettings settings;
    settings.automatic = true;
    LaneCycle cycle(settings);
    cycle.begin(at(0));
    cycle.looked(chip("24:0a:c4:00:00:07"), std::nullopt, at(0.1));
    cycle.burned(true, "", false, at(1));
    cycle.writeBegins();
    EXPECT_EQ(cycle.pulledStatus(64), [&] {
        LaneCycle copy = cycle;
        copy.pulled(64, at(3));
        return copy.status();
    }()) << "told early as it will end";
    EXPECT_EQ(cycle.pulled(64, at(3)).kind, Kind::Look);
    const std::optional<LaneRunEnd> run = cycle.takeEndedRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result, "failed");
    EXPECT_EQ(run->reason, pulledReason(64));
    EXPECT_TRUE(run->writeBegun);
    for (double t = 3.3; t < 12.9; t += 0.3) {
        const ChipLook look = t < 5 ? none(ChipLook::Outcome::NoAnswer) : chip("24:0a:c4:00:00:07");
        EXPECT_EQ(cycle.looked(look, std::nullopt, at(t)).kind, Kind::Look) << t;
        EXPECT_EQ(cycle.status().phase, LanePhase::Failed) << t;
        EXPECT_EQ(cycle.status().pulledAt, 64) << t;
    }
    EXPECT_EQ(cycle.looked(chip("24:0a:c4:00:00:07"), std::nullopt, at(13.1)).kind, Kind::Burn)
        << "back in its socket: written anew";
    EXPECT_FALSE(cycle.status().pulledAt);
}

// Stop: a waiting or watching lane ends at once; a working one finishes its board, then ends.
TEST_F(LaneCycleTest, StopEndsWaitingAtOnceAndWorkAfterItsBoard) {
    LaneSettings settings;
    settings.automatic = true;
    LaneCycle waiting(settings);
    waiting.begin(at(0));
    EXPECT_TRUE(waiting.stop());

    LaneCycle working(settings);
    working.begin(at(0));
    working.looked(chip("24:0a:c4:00:00:09"), std::nullopt, at(0.1));
    EXPECT_FALSE(working.stop()) << "at work: the board is finished first";
    EXPECT_EQ(working.burned(true, "", false, at(1)).kind, Kind::Write);
    working.writeBegins();
    EXPECT_EQ(working.wrote(true, "", at(5)).kind, Kind::End);
    EXPECT_EQ(working.status().phase, LanePhase::Done);
    EXPECT_EQ(laneShow(working.status()).prompt, LanePrompt::Done) << "no longer asks for it out";
    EXPECT_TRUE(working.takeEndedRun());
}

// What a lane's console is told as its status changes.
TEST(LaneNotes, ABoardsStoryInTheConsole) {
    using Kind = LaneNote::Kind;
    LaneStatus waiting;
    waiting.automatic = true;
    waiting.phase = LanePhase::Waiting;
    LaneStatus working = waiting;
    working.phase = LanePhase::Working;
    working.board = 1;
    working.mac = "24:0a:c4:00:00:01";
    std::vector<LaneNote> notes = laneNotes(waiting, working);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, Kind::NewBoard);
    EXPECT_EQ(notes[1].kind, Kind::Board);
    EXPECT_EQ(notes[1].text, "24:0a:c4:00:00:01");

    LaneStatus failed = working;
    failed.phase = LanePhase::Failed;
    failed.reason = "Timed out";
    notes = laneNotes(working, failed);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, Kind::Failed);
    EXPECT_EQ(notes[0].text, "Timed out");
    EXPECT_TRUE(laneNotes(failed, failed).empty()) << "a look that changes nothing says nothing";

    LaneStatus busy = waiting;
    busy.look = ChipLook::Outcome::PortBusy;
    busy.reason = "could not open port COM7: access denied";
    notes = laneNotes(waiting, busy);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, Kind::PortProblem);
    EXPECT_TRUE(laneNotes(busy, busy).empty());
}

// Boards, not runs: a board counted once however often it runs; its latest result counts.
TEST(BoardBookTest, CountsBoardsNotRuns) {
    BoardBook book;
    const auto t0 = std::chrono::system_clock::now();
    auto run = [&](int lane, const std::string& mac, const char* result, double start,
                   double seconds, const std::string& md5 = "md5a") {
        ProductionLogEntry entry;
        entry.lane = lane;
        entry.mac = mac;
        entry.result = result;
        entry.imageMd5 = md5;
        entry.started = t0 + std::chrono::milliseconds(static_cast<int>(start * 1000));
        entry.ended = entry.started + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        entry.seconds = seconds;
        book.record(entry);
        return entry.result;
    };
    EXPECT_EQ(run(1, "aa:01", "passed", 0, 10), "passed");
    EXPECT_EQ(run(2, "aa:02", "passed", 0, 12), "passed");
    EXPECT_EQ(run(3, "aa:03", "failed", 0, 4), "failed");
    EXPECT_EQ(run(1, "aa:01", "passed", 20, 10), "passed again") << "a re-run board";
    EXPECT_EQ(run(3, "", "not reached", 20, 1), "not reached");
    EXPECT_EQ(run(4, "aa:03", "passed", 30, 14), "passed") << "failed, then passed: a good board";
    EXPECT_EQ(run(2, "aa:02", "passed", 40, 11, "md5b"), "passed") << "another image";

    const BoardTally station = book.tally();
    EXPECT_EQ(station.passed, 3);
    EXPECT_EQ(station.failed, 0);
    ASSERT_TRUE(station.medianSeconds);
    EXPECT_DOUBLE_EQ(*station.medianSeconds, 11.5);  // of 10, 12, 14, 11
    const auto at = [&](double seconds) {
        return t0 + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    };
    // No rate over the first minutes: 3 boards in 51 s are no 212 an hour.
    EXPECT_FALSE(book.tally(0, at(51)).boardsPerHour);
    EXPECT_FALSE(book.tally(0, at(599)).boardsPerHour);
    ASSERT_TRUE(book.tally(0, at(600)).boardsPerHour);
    EXPECT_NEAR(*book.tally(0, at(600)).boardsPerHour, 3 * 6.0, 0.01);  // 0 s to 10 min
    // A lane's rate counts from its own first run: lane 4's began at 30 s.
    EXPECT_FALSE(book.tally(4, at(600)).boardsPerHour);
    ASSERT_TRUE(book.tally(4, at(630)).boardsPerHour);
    EXPECT_NEAR(*book.tally(4, at(630)).boardsPerHour, 6.0, 0.01);
    // A pause: the figure sinks as the hour goes by, and is 0 after an hour without a board.
    EXPECT_NEAR(*book.tally(0, at(1800)).boardsPerHour, 3 * 2.0, 0.01);
    EXPECT_NEAR(*book.tally(0, at(3700)).boardsPerHour, 0.0, 0.01);
    EXPECT_EQ(book.tally(3).passed, 0) << "its latest run was on lane 4";
    EXPECT_EQ(book.tally(4).passed, 1);
    EXPECT_TRUE(book.passedAt("aa:01", "md5a"));
    EXPECT_FALSE(book.passedAt("aa:01", "md5b"));
    EXPECT_FALSE(BoardBook().tally().boardsPerHour) << "nothing passed yet";

    EXPECT_EQ(run(1, "aa:01", "failed", 60, 3), "failed");
    EXPECT_FALSE(book.passedAt("aa:01", "md5a")) << "failed since: its flash may be spoiled";
    EXPECT_EQ(book.tally().failed, 1);
    EXPECT_EQ(book.tally().passed, 2);
}

// The log's rows make the history of a new book: passed boards of any day are known, failed
// since is not passed, and only today's rows count (and say that they came from the log).
TEST(BoardBookTest, RecallsTheLogsBoardsAndTodaysCounts) {
    const auto today = std::chrono::system_clock::now() - std::chrono::hours(2);
    auto row = [&](const std::string& mac, const char* result, std::chrono::hours sinceToday,
                   const std::string& md5 = "md5a") {
        ProductionLogEntry entry;
        entry.lane = 1;
        entry.mac = mac;
        entry.result = result;
        entry.imageMd5 = md5;
        entry.started = today + sinceToday;
        entry.ended = entry.started + std::chrono::seconds(20);
        entry.seconds = 20;
        return entry;
    };
    BoardBook book;
    book.recall({row("aa:01", "passed", -std::chrono::hours(30)),
                 row("aa:02", "passed", -std::chrono::hours(30)),
                 row("aa:02", "failed", -std::chrono::hours(29), ""),
                 row("aa:03", "passed", std::chrono::hours(0)),
                 row("aa:03", "already passed", std::chrono::hours(1), ""),
                 row("aa:04", "failed", std::chrono::hours(1), "")},
                today);
    EXPECT_TRUE(book.passedAt("aa:01", "md5a")) << "passed yesterday";
    EXPECT_FALSE(book.passedAt("aa:01", "md5b")) << "with another image";
    EXPECT_FALSE(book.passedAt("aa:02", "md5a")) << "failed since";
    EXPECT_TRUE(book.passedAt("aa:03", "md5a"));
    const BoardTally tally = book.tally();
    EXPECT_EQ(tally.passed, 1) << "today's boards only";
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.rowsFromLog, 2);

    ProductionLogEntry again = row("aa:01", "passed", std::chrono::hours(2));
    book.record(again);
    EXPECT_EQ(again.result, "passed again") << "it passed yesterday with this image";
    EXPECT_EQ(book.tally().passed, 2) << "but today it is one more board";
}

class ProductionLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("production_log_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static ProductionLogEntry entry() {
        ProductionLogEntry entry;
        entry.ended = std::chrono::system_clock::now();
        entry.started = entry.ended - std::chrono::milliseconds(12340);
        entry.seconds = 12.34;
        entry.lane = 3;
        entry.port = "COM7";
        entry.mac = "24:0a:c4:00:00:03";
        entry.result = "passed";
        entry.efuse = "burned";
        entry.image = "fw, \"final\".bin";
        entry.imageMd5 = std::string(32, 'f');
        entry.flashSize = "4MB";
        entry.flashMode = "dout";
        entry.flashFreq = "80MHz";
        entry.baud = "921600";
        entry.mtdiStrap = "high";
        entry.flashId = "c84016";
        return entry;
    }

    std::filesystem::path folder_;
};

TEST_F(ProductionLogTest, AppendsLinesUnderOneHeaderAndQuotesAwkwardFields) {
    ProductionLog log(productionLogPath(folder_));
    ProductionLogEntry row = entry();
    ASSERT_EQ(log.append(row).error, std::nullopt);
    row.lane = 4;
    row.result = "failed";
    row.reason = "A fatal error occurred: Timed out waiting for packet, \"header\"";
    ASSERT_EQ(log.append(row).error, std::nullopt);

    const std::string text = read(log.file());
    EXPECT_EQ(text.rfind(productionLogHeader(), 0), 0u);
    EXPECT_EQ(productionLogHeader(),
              "started,ended,seconds,lane,port,mac,result,reason,efuse,image,image_md5,"
              "flash_size,flash_mode,flash_freq,baud,mtdi_strap,flash_id\n");
    EXPECT_EQ(text.find("started,", 1), std::string::npos) << "one header only";
    EXPECT_NE(text.find(",12.3,3,COM7,24:0a:c4:00:00:03,passed,,burned,\"fw, \"\"final\"\".bin\"," +
                        std::string(32, 'f') + ",4MB,dout,80MHz,921600,high,c84016\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",4,COM7,24:0a:c4:00:00:03,failed,\"A fatal error occurred: Timed out "
                        "waiting for packet, \"\"header\"\"\",burned,"),
              std::string::npos)
        << text;
}

// Times in local time with their UTC offset.
TEST_F(ProductionLogTest, TimesCarryTheirUtcOffset) {
#ifdef _WIN32
    GTEST_SKIP() << "zones by name are a POSIX matter";
#else
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const auto moment = std::chrono::system_clock::from_time_t(1714530125);  // 02:22:05 UTC
    EXPECT_EQ(localTimeWithOffset(moment), "2024-05-01T10:22:05+08:00");
    setenv("TZ", "America/St_Johns", 1);  // half an hour off, and west of Greenwich
    tzset();
    EXPECT_EQ(localTimeWithOffset(moment), "2024-04-30T23:52:05-02:30");
    unsetenv("TZ");
    tzset();
    const std::string line = productionLogLine(entry());
    EXPECT_EQ(line.find('T'), 10u) << line;
#endif
}

// A log of an older layout is never mixed with this one: it is renamed aside whole, once.
TEST_F(ProductionLogTest, AnOlderLogIsRenamedAsideNotMixed) {
    const std::filesystem::path file = productionLogPath(folder_);
    const std::string older =
        "date,lane,port,mac,efuse,image,image_md5,result,seconds\n"
        "2024-04-30 10:00:00,4,/dev/pts/8,,failed,,,failed,1.7\n";
    std::ofstream(file, std::ios::binary) << older;
    ProductionLog log(file);
    const LogWrite first = log.append(entry());
    ASSERT_EQ(first.error, std::nullopt);
    ASSERT_TRUE(first.olderLogMovedTo);
    EXPECT_EQ(read(*first.olderLogMovedTo), older);
    EXPECT_EQ(first.olderLogMovedTo->parent_path(), folder_);
    EXPECT_NE(first.olderLogMovedTo->filename().string().find("vexlo-production-log-older-"),
              std::string::npos);
    EXPECT_EQ(read(file).rfind(productionLogHeader(), 0), 0u);
    EXPECT_FALSE(log.append(entry()).olderLogMovedTo) << "once";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              2);
}

// A file with no first line but some bytes (a line end alone, blanks) is no log of ours either:
// it is moved aside, not written after.
TEST_F(ProductionLogTest, AFileOfLineEndsIsMovedAsideToo) {
    const std::filesystem::path file = productionLogPath(folder_);
    for (const std::string before : {"\r", "\n", "\r\n\r\n", " "}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
        ProductionLog log(file);
        const ProductionLogEntry row = entry();
        const LogWrite written = log.append(row);
        ASSERT_EQ(written.error, std::nullopt);
        ASSERT_TRUE(written.olderLogMovedTo);
        EXPECT_EQ(read(*written.olderLogMovedTo), before);
        EXPECT_EQ(read(file), productionLogHeader() + productionLogLine(row));
        std::filesystem::remove(*written.olderLogMovedTo);
    }
}

// A log whose last row was cut short (a full disk, a crash) keeps it, and the new row starts a
// line of its own; a log of the header alone, cut before its line end, too.
TEST_F(ProductionLogTest, ARowCutShortIsEndedBeforeTheNextOne) {
    const std::filesystem::path file = productionLogPath(folder_);
    const std::string header = productionLogHeader();
    const std::string cutRow = "2024-05-01T10:42:05+08:00,2024-05-01T10:42:35+08:00,30.0,1,CO";
    for (const std::string& before : {header + cutRow, header.substr(0, header.size() - 1)}) {
        SCOPED_TRACE(before);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
        ProductionLog log(file);
        const ProductionLogEntry row = entry();
        const LogWrite written = log.append(row);
        ASSERT_EQ(written.error, std::nullopt);
        EXPECT_FALSE(written.olderLogMovedTo);
        EXPECT_EQ(read(file), before + "\n" + productionLogLine(row));
    }
}

// A log that cannot be written says why and keeps its rows: they are written with the next row
// that can be.
TEST_F(ProductionLogTest, AnUnwritableLogSaysWhyAndLosesNothing) {
    const std::filesystem::path missing = folder_ / "missing-folder";
    ProductionLog log(missing / "log.csv");
    const LogWrite failed = log.append(entry());
    ASSERT_TRUE(failed.error);
    EXPECT_NE(failed.error->find("missing-folder"), std::string::npos) << *failed.error;
    EXPECT_EQ(log.heldBack(), 1u);

    std::filesystem::create_directories(missing);
    ProductionLogEntry second = entry();
    second.lane = 2;
    ASSERT_EQ(log.append(second).error, std::nullopt);
    EXPECT_EQ(log.heldBack(), 0u);
    const std::string text = read(log.file());
    EXPECT_LT(text.find(",3,COM7,"), text.find(",2,COM7,")) << text;
}

// What the log wrote reads back, by the header's names (so columns added at the end change
// nothing); a cut line and a foreign file give no rows.
TEST_F(ProductionLogTest, ReadsBackItsRows) {
    ProductionLog log(folder_ / "log.csv");
    ProductionLogEntry entry;
    entry.started = std::chrono::system_clock::from_time_t(1714531325);
    entry.ended = entry.started + std::chrono::seconds(21);
    entry.seconds = 21;
    entry.lane = 3;
    entry.port = "/dev/ttyUSB2";
    entry.mac = "24:0a:c4:00:00:07";
    entry.result = "failed";
    entry.reason = "it said \"no\", twice";
    entry.imageMd5 = "0123456789abcdef0123456789abcdef";
    ASSERT_FALSE(log.append(entry).error);
    std::ofstream(folder_ / "log.csv", std::ios::app) << "2024-05-01T10:42";  // cut short
    const std::vector<ProductionLogEntry> rows = readProductionLog(folder_ / "log.csv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].started, entry.started);
    EXPECT_EQ(rows[0].ended, entry.ended);
    EXPECT_EQ(rows[0].lane, 3);
    EXPECT_EQ(rows[0].mac, entry.mac);
    EXPECT_EQ(rows[0].result, "failed");
    EXPECT_EQ(rows[0].reason, entry.reason);
    EXPECT_EQ(rows[0].imageMd5, entry.imageMd5);

    std::ofstream(folder_ / "wider.csv")
        << "started,ended,lane,mac,result,image_md5,strap\n"
        << "2024-05-01T10:42:05+08:00,2024-05-01T10:42:26-01:30,2,aa:01,passed,md5a,ok\n";
    const std::vector<ProductionLogEntry> wider = readProductionLog(folder_ / "wider.csv");
    ASSERT_EQ(wider.size(), 1u);
    EXPECT_EQ(wider[0].started, std::chrono::system_clock::from_time_t(1714531325));
    EXPECT_EQ(wider[0].ended, std::chrono::system_clock::from_time_t(1714531325 + 21 + 34200));
    EXPECT_EQ(wider[0].imageMd5, "md5a");
    std::ofstream(folder_ / "other.csv") << "name,value\nx,1\n";
    EXPECT_TRUE(readProductionLog(folder_ / "other.csv").empty());
    EXPECT_TRUE(readProductionLog(folder_ / "missing.csv").empty());
}

TEST_F(ProductionLogTest, FileMd5) {
    std::ofstream(folder_ / "abc.bin", std::ios::binary) << "abc";
    EXPECT_EQ(fileMd5(folder_ / "abc.bin"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(fileMd5(folder_ / "none.bin"), std::nullopt);
}

}  // namespace
}  // namespace vexlo::flashing
