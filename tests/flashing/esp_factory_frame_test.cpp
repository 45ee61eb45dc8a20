#include <gtest/gtest.h>
#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "esp32_test_images.h"
#include "flashing/busy_port_registry.h"
#include "flashing/esp_factory_frame.h"
#include "flashing/lane_states.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"
#include "support/gui_test_env.h"
#include "support/sim_process.h"

namespace vexlo::flashing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FileDialogScript;
using testing::MessageBoxRecorder;
using testing::press;
using testing::pumpUntil;

constexpr std::uint32_t kFlashVoltageFuses = (1u << 14) | (1u << 15) | (1u << 16);

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

/// The MAC of the test's board number i.
std::string macOf(std::size_t i) {
    return "24:0a:c4:00:00:0" + std::to_string(i + 1);
}

/// One simulated board: its flash and eFuses kept in files of the test's folder.
struct Board {
    std::unique_ptr<testing::SimProcess> sim;
    fs::path flash, efuse;

    std::string port() const { return sim->devicePath(); }
    /// Stops the board (it saves its state) and answers its flash.
    std::string flashAfterStop() {
        sim->stop();
        return readText(flash);
    }
    std::uint32_t flashVoltageWord() const {
        std::ifstream in(efuse);
        std::string word;
        for (int i = 0; i <= 4; ++i)
            in >> word;
        return static_cast<std::uint32_t>(std::stoul(word, nullptr, 0));
    }
};

class ESPFactoryFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { open(folders_.work() / "production.csv"); }

    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); });
        unsetenv(serial::kExtraPortsVariable);
        boards_.clear();
    }

    void open(const fs::path& log) {
        frame_ = new ESPFactoryFrame(log);
        frame_->Show();
        pumpUntil([&] { return frame_->IsShown(); });
    }

    /// Starts simulated boards that the port list offers, in this order.
    void startBoards(const std::vector<std::vector<std::string>>& options) {
        std::string extra;
        for (std::size_t i = 0; i < options.size(); ++i) {
            Board board;
            board.flash = folders_.work() / ("flash" + std::to_string(i) + ".bin");
            board.efuse = folders_.work() / ("efuse" + std::to_string(i) + ".txt");
            std::vector<std::string> arguments = options[i];
            // Every board a MAC of its own, as real boards have: the window counts boards by it.
            arguments.insert(arguments.end(),
                             {"--flash", board.flash.string(), "--efuse", board.efuse.string(),
                              "--flash-size", "4MB", "--mac", macOf(i)});
            board.sim = std::make_unique<testing::SimProcess>("vexlo-esp32-sim", arguments);
            extra += (extra.empty() ? "" : ":") + board.port();
            boards_.push_back(std::move(board));
        }
        setenv(serial::kExtraPortsVariable, extra.c_str(), 1);
    }

    fs::path writeImage(std::size_t size) {
        std::mt19937 random(11);
        testing::ImageBytes content(size);
        for (auto& byte : content)
            byte = static_cast<std::uint8_t>(random());
        const testing::ImageBytes sound = testing::bootableImage(size, content);
        image_.assign(sound.begin(), sound.end());
        const fs::path path = folders_.work() / "firmware.bin";
        std::ofstream(path, std::ios::binary).write(image_.data(), image_.size());
        frame_->prjPath->SetValue(wxString::FromUTF8(path.string()));
        return path;
    }

    void selectPort(int lane, const std::string& port) {
        ASSERT_TRUE(serial::selectPort(frame_->laneChoice(lane), port));
    }

    std::string label(int lane) const { return frame_->laneStatus(lane)->GetLabel().utf8_string(); }
    wxColour colour(int lane) const { return frame_->laneStatus(lane)->GetBackgroundColour(); }
    std::string console(int lane) const {
        return frame_->laneConsole(lane)->GetValue().utf8_string();
    }

    /// Pumps until every given lane shows its label; notes the labels lane 1 shows on the way.
    bool waitForLabels(const std::map<int, std::string>& wanted,
                       std::chrono::seconds timeout = 90s) {
        return pumpUntil(
            [&] {
                if (seenOnLane1_.empty() || seenOnLane1_.back() != label(1))
                    seenOnLane1_.push_back(label(1));
                return std::all_of(wanted.begin(), wanted.end(), [&](const auto& lane) {
                    return label(lane.first) == lane.second;
                });
            },
            timeout);
    }
    bool actionsEnabled() const {
        return frame_->button_start->IsEnabled() && frame_->button_burn->IsEnabled() &&
               frame_->button_refreshPort->IsEnabled();
    }
    /// Waits until no job of the window holds a board's port any more.
    bool portsFree() {
        return pumpUntil([&] {
            return std::none_of(boards_.begin(), boards_.end(), [](const Board& board) {
                return BusyPortRegistry::instance().busy(board.port());
            });
        });
    }

    testing::TempAppFolders folders_{"en"};
    testing::QuestionRecorder questions_;  // answers yes unless a test says otherwise
    ESPFactoryFrame* frame_ = nullptr;
    std::vector<Board> boards_;
    std::vector<char> image_;
    std::vector<std::string> seenOnLane1_;
};

const wxColour kGreen("#39d919");
const wxColour kRed("#ff0000");
const wxColour kIdle("#4a5261");

TEST_F(ESPFactoryFrameTest, OpensWithItsLookFieldsAndLanes) {
    EXPECT_EQ(frame_->GetName(), "ESPFactoryFrame");
    EXPECT_EQ(frame_->GetTitle(), "Vexlo ZR ESP32 Download V2.0.4");
    EXPECT_EQ(frame_->GetSize(), wxSize(900, 680));
    EXPECT_EQ(frame_->GetMaxSize(), wxSize(900, 680));
    EXPECT_EQ(frame_->languagename(), "zh_CN") << "whatever the language file says";
    EXPECT_EQ(frame_->prjPath->GetValue().utf8_string(), "选择文件");
    EXPECT_EQ(frame_->button_refreshPort->GetLabel().utf8_string(), "刷新COM");
    EXPECT_EQ(frame_->button_burn->GetLabel().utf8_string(), "检测熔丝");
    EXPECT_FALSE(frame_->button_eraser->IsShown());
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "80MHz");
    EXPECT_EQ(frame_->choice_FLASH->GetStringSelection(), "4MB");
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "921600");
    EXPECT_EQ(frame_->choice_BAUD->GetCount(), 3u);
    EXPECT_TRUE(actionsEnabled());
    EXPECT_EQ(frame_->windowState(), ESP_DL_IDLE);
    EXPECT_FALSE(frame_->writeAfterBurn());
    for (int lane = 1; lane <= 4; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(frame_->laneState(lane), ESP_DL_IDLE);
        EXPECT_EQ(frame_->lastShownState(lane), lane);
        EXPECT_EQ(label(lane), "空闲中");
        EXPECT_EQ(colour(lane), kIdle) << "idle is neutral, not the green of done";
        EXPECT_EQ(frame_->laneLabel(lane)->GetLabel().utf8_string(),
                  "通道 " + std::to_string(lane));
        EXPECT_EQ(frame_->laneChoice(lane)->GetSelection(), 0);
        EXPECT_EQ(serial::selectedPort(frame_->laneChoice(lane)), "") << "no port yet";
        EXPECT_FALSE(
            frame_->laneChoice(lane)->GetRect().Intersects(frame_->laneStatus(lane)->GetRect()));
        EXPECT_EQ(frame_->laneGauge(lane)->GetValue(), 0);
        EXPECT_TRUE(console(lane).empty());
    }
    EXPECT_EQ(frame_->laneChoice(3)->GetPosition(), wxPoint(115, 424));
    EXPECT_EQ(frame_->laneConsole(4)->GetRect(), wxRect(450, 504, 390, 138));
    // Everything, lane 4's counts included, within the window.
    EXPECT_LE(frame_->laneCounts(4)->GetRect().GetBottom(), frame_->canvas()->GetSize().y);
    EXPECT_GE(frame_->laneGauge(1)->GetSize().y, 36) << "a bar to read from a step away";
    EXPECT_EQ(frame_->checkBox_auto->GetLabel().utf8_string(), "自动烧录");
    EXPECT_FALSE(frame_->checkBox_auto->GetValue());

    // The counts and the log's place cover none of the fixed controls.
    EXPECT_NE(frame_->staticText_log->GetLabel().Find("production.csv"), wxNOT_FOUND);
    EXPECT_NE(frame_->staticText_counts->GetLabel().Find("0"), wxNOT_FOUND);
    for (wxWindow* extra : {static_cast<wxWindow*>(frame_->staticText_counts),
                            static_cast<wxWindow*>(frame_->staticText_log)}) {
        for (wxWindow* control : frame_->canvas()->GetChildren()) {
            if (control == frame_->staticText_counts || control == frame_->staticText_log)
                continue;
            EXPECT_FALSE(extra->GetRect().Intersects(control->GetRect()))
                << control->GetName() << " at " << control->GetPosition().x << ","
                << control->GetPosition().y;
        }
    }

    // The first lane refresh leaves lane 1 alone and records every lane as shown idle.
    frame_->update_picNewPort();
    for (int lane = 1; lane <= 4; ++lane)
        EXPECT_EQ(frame_->lastShownState(lane), ESP_DL_IDLE);
}

TEST_F(ESPFactoryFrameTest, PortsFollowTheListAndTheFileChooserKeepsAPathOnCancel) {
    setenv(serial::kExtraPortsVariable, "/dev/vexlo-test-a:/dev/vexlo-test-b", 1);
    std::vector<std::string> ports = ESPFactoryFrame::_get_serial_ports();
    press(frame_->button_refreshPort);
    for (int lane = 1; lane <= 4; ++lane) {
        wxChoice* choice = frame_->laneChoice(lane);
        EXPECT_EQ(choice->GetCount(), ports.size() + 1) << "the empty item first";
        EXPECT_EQ(choice->GetString(0), "");
        if (lane <= static_cast<int>(ports.size()))
            EXPECT_EQ(serial::selectedPort(choice), ports[lane - 1]) << lane;
        else
            EXPECT_EQ(choice->GetSelection(), 0) << lane;
    }

    // A real press on lane 1's list fills it anew and selects its first port; the other lanes
    // keep theirs, while their lists follow the ports on their own.
    frame_->laneChoice(1)->SetSelection(1);
    setenv(serial::kExtraPortsVariable, "/dev/vexlo-test-a:/dev/vexlo-test-b:/dev/vexlo-test-c", 1);
    frame_->Raise();
    testing::pumpFor(200ms);
    wxUIActionSimulator simulator;
    simulator.MouseMove(frame_->laneChoice(1)->GetScreenRect().GetPosition() + wxPoint(20, 10));
    testing::pumpFor(50ms);
    simulator.MouseClick();
    ASSERT_TRUE(pumpUntil([&] {
        return serial::findPort(frame_->laneChoice(1), "/dev/vexlo-test-c") != wxNOT_FOUND;
    }));
    EXPECT_EQ(frame_->laneChoice(1)->GetSelection(), 1);
    simulator.Char(WXK_ESCAPE);
    testing::pumpFor(100ms);
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(2)), ports[1]);
    EXPECT_TRUE(pumpUntil([&] {
        return serial::findPort(frame_->laneChoice(2), "/dev/vexlo-test-c") != wxNOT_FOUND;
    })) << "the new port reaches the other lanes by itself";
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(2)), ports[1]);

    {
        FileDialogScript dialogs({std::string("/tmp/first.bin"), std::nullopt});
        press(frame_->button_selfile);
        press(frame_->button_selfile);
        ASSERT_EQ(dialogs.asked().size(), 2u);
        EXPECT_EQ(dialogs.asked()[0].message, "选择文件");
        EXPECT_EQ(dialogs.asked()[0].wildcard, "bin file (*.bin;*.hex;)|*.bin;*.hex;");
        EXPECT_EQ(dialogs.asked()[1].defaultDir, "/tmp/first.bin");
    }
    EXPECT_EQ(frame_->prjPath->GetValue(), "/tmp/first.bin");
}

// Start wants an image and touches nothing without one; the eFuse check runs without one.
TEST_F(ESPFactoryFrameTest, StartWithoutAnImageOnlySaysSoAndTheEfuseCheckRunsAlone) {
    startBoards({{"--no-pacing"}});
    press(frame_->button_refreshPort);
    for (int lane = 2; lane <= 4; ++lane)
        frame_->laneChoice(lane)->SetSelection(0);
    {
        MessageBoxRecorder messages;
        press(frame_->button_start);
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.lastText(), "请先选择固件文件");
        EXPECT_EQ(messages.messages()[0].caption, "Message");
    }
    testing::pumpFor(300ms);
    EXPECT_FALSE(frame_->writeAfterBurn());
    EXPECT_EQ(frame_->laneState(1), ESP_DL_IDLE);
    EXPECT_TRUE(console(1).empty());
    EXPECT_TRUE(actionsEnabled());
    EXPECT_FALSE(BusyPortRegistry::instance().busy(boards_[0].port()));

    // The check finds the fuses not burned and asks before burning them (yes here).
    press(frame_->button_burn);
    ASSERT_TRUE(waitForLabels({{1, "熔丝完成"}}));
    ASSERT_EQ(questions_.asked().size(), 1u);
    EXPECT_NE(questions_.asked()[0].text.find("通道 1 "), std::string::npos)
        << questions_.asked()[0].text;
    EXPECT_EQ(frame_->pendingWrites(), 0) << "no write follows an eFuse check";
    ASSERT_TRUE(pumpUntil([&] { return lines(readText(frame_->logFile())).size() == 3u; }));
    const std::string log = readText(frame_->logFile());
    EXPECT_NE(log.find(",24:0a:c4:00:00:01,checked,,not burned,,"), std::string::npos) << log;
    EXPECT_NE(log.find(",24:0a:c4:00:00:01,checked,,burned,,"), std::string::npos) << log;
    EXPECT_EQ(frame_->boardsPassed() + frame_->boardsFailed(), 0);
}

// Each text of the engine or the worker stands on a line of its own, and the console keeps the
// starts of its lines in view, scrolled down to the newest.
TEST_F(ESPFactoryFrameTest, ALaneConsoleShowsOneTextPerLineWithTheLineStartsInView) {
    // As the worker writes them: each text, then its line end as a write of its own. The lane's
    // console shows them without the tag that routed them there.
    app::printLine("Panel-3----------FatalError------------");
    app::printLine("Panel-3 Failed to connect to ESP32: No serial data received.");
    const std::string wide(300, '=');
    std::vector<std::string> expected = {"----------FatalError------------",
                                         "Failed to connect to ESP32: No serial data received."};
    for (int i = 0; i < 20; ++i) {
        const std::string text = "Writing at 0x" + std::to_string(1000 + i) + " " + wide;
        app::writeStdout("Panel-3 " + text + "\n");  // the engine's texts end with their line end
        expected.push_back(text);
    }
    app::printLine("Panel-3 Input/output error");
    app::printLine("Panel-316");  // the tag, then the error number 16: not "panel 316"
    // Wider than the console, so it wraps, yet shorter than the console is high.
    const std::string newestText = "Failed to connect to ESP32: " + std::string(100, '=');
    app::printLine("Panel-3 " + newestText);
    expected.insert(expected.end(), {"Input/output error", "错误 16", newestText});
    ASSERT_TRUE(pumpUntil([&] { return console(3).ends_with(newestText + "\n"); })) << console(3);
    EXPECT_EQ(lines(console(3)), expected);
    EXPECT_FALSE(frame_->laneConsole(3)->HasFlag(wxHSCROLL)) << "long lines wrap";

    wxTextCtrl* text = frame_->laneConsole(3);
    const long newest = text->GetLastPosition() - static_cast<long>(expected.back().size()) - 1;
    // The toolkit settles its scrolling when idle.
    testing::pumpFor(300ms);
    const wxPoint at = text->PositionToCoords(newest);
    EXPECT_GE(at.x, 0);
    EXPECT_LT(at.x, 10) << "the start of the newest line, not the end of the widest";
    const wxPoint end = text->PositionToCoords(text->GetLastPosition() - 2);
    EXPECT_LT(end.x, text->GetClientSize().x) << "nothing beyond the right edge: it wraps";
    EXPECT_GE(at.y, 0);
    EXPECT_LT(at.y, text->GetClientSize().y) << "the newest line in view";
}

// Start with an image but without a port in any lane says so and starts nothing. The first burn
// after the window opens asks once whether to burn for good, and runs nothing without a yes.
// Each run starts with its gauges at 0.
TEST_F(ESPFactoryFrameTest, NoPortSaysSoAndTheFirstBurnAsksOnce) {
    startBoards({{"--no-pacing"}});
    writeImage(16 * 1024);
    {
        MessageBoxRecorder messages;
        press(frame_->button_start);
        press(frame_->button_burn);
        ASSERT_EQ(messages.messages().size(), 2u);
        EXPECT_EQ(messages.lastText(),
                  "没有通道选择了串口，未开始任何任务。请插好板子，点击“刷新COM”，然后在每个通道中"
                  "选择对应板子的串口。");
        EXPECT_EQ(messages.messages()[0].caption, "Vexlo ZR ESP32 Download V2.0.4");
    }
    EXPECT_TRUE(questions_.asked().empty()) << "no port: nothing to confirm";
    EXPECT_FALSE(frame_->writeAfterBurn());

    press(frame_->button_refreshPort);
    for (int lane = 2; lane <= 4; ++lane)
        frame_->laneChoice(lane)->SetSelection(wxNOT_FOUND);
    questions_.answer(false);
    press(frame_->button_start);
    ASSERT_EQ(questions_.asked().size(), 1u);
    EXPECT_EQ(questions_.asked()[0].text,
              "即将烧写所有已连接板子的闪存电压熔丝（闪存电压固定为 3.3 V）。熔丝烧写后永久生效，"
              "无法撤销。确定继续吗？");
    EXPECT_EQ(questions_.asked()[0].caption, "Vexlo ZR ESP32 Download V2.0.4");
    EXPECT_FALSE(frame_->writeAfterBurn());
    EXPECT_EQ(frame_->laneState(1), ESP_DL_IDLE);
    EXPECT_FALSE(BusyPortRegistry::instance().busy(boards_[0].port())) << "no answer, no job";

    questions_.answer(true);
    press(frame_->button_start);
    EXPECT_EQ(questions_.asked().size(), 2u);
    EXPECT_EQ(frame_->laneState(1), ESP_BURN_CHECKING);
    ASSERT_TRUE(waitForLabels({{1, "完成"}})) << console(1);
    EXPECT_EQ(frame_->laneGauge(1)->GetValue(), 100);
    ASSERT_TRUE(portsFree());

    // The eFuse check of a board that is burned asks nothing, and starts its lane at 0.
    press(frame_->button_burn);
    EXPECT_EQ(questions_.asked().size(), 2u);
    EXPECT_EQ(frame_->laneState(1), ESP_BURN_CHECKING);
    EXPECT_EQ(frame_->laneGauge(1)->GetValue(), 0);
    ASSERT_TRUE(pumpUntil([&] { return frame_->laneState(1) == ESP_BURN_BURNED; }));
    EXPECT_EQ(label(1), "已熔丝");
    ASSERT_TRUE(portsFree());

    // Start is confirmed once for the window: the next Start asks no more.
    press(frame_->button_start);
    EXPECT_EQ(questions_.asked().size(), 2u);
    ASSERT_TRUE(waitForLabels({{1, "完成"}}));
}

// An image that cannot start the boards is refused at Start, before any eFuse is burned: the
// reason in a message and in each lane's console, nothing asked, nothing run.
TEST_F(ESPFactoryFrameTest, AnImageThatCannotBootIsRefusedBeforeAnyBurn) {
    startBoards({{"--no-pacing"}});
    const fs::path job = folders_.work() / "job.nc";
    {
        std::ofstream out(job);
        for (int i = 0; i < 400; ++i)
            out << "G1 X10.5 Y20 F1500\n";
    }
    frame_->prjPath->SetValue(wxString::FromUTF8(job.string()));
    press(frame_->button_refreshPort);
    selectPort(1, boards_[0].port());
    MessageBoxRecorder messages;
    press(frame_->button_start);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(
        messages.lastText().rfind("所选固件无法启动 ESP32，因此没有烧写熔丝，也没有写入任何内容：\n"
                                  "job.nc is a text file",
                                  0),
        0u)
        << messages.lastText();
    EXPECT_NE(console(1).find("job.nc is a text file"), std::string::npos) << console(1);
    EXPECT_TRUE(questions_.asked().empty());
    EXPECT_EQ(frame_->laneState(1), ESP_DL_IDLE);
    EXPECT_FALSE(BusyPortRegistry::instance().busy(boards_[0].port()));
}

// On a 1366 x 768 screen (less a panel) the whole window shows, all four lanes' counts included;
// on a screen smaller than that, the window fits the screen and its content scrolls.
TEST_F(ESPFactoryFrameTest, FitsA1366x768ScreenWholeAndScrollsOnSmallerOnes) {
    frame_->fitToArea(wxRect(0, 30, 1366, 738));
    testing::pumpFor(200ms);
    EXPECT_EQ(frame_->GetSize(), wxSize(900, 680));
    auto* content = dynamic_cast<wxScrolledWindow*>(frame_->mainPanel());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->CanScroll(wxVERTICAL) || content->CanScroll(wxHORIZONTAL));
    const wxRect whole = content->GetScreenRect();
    for (int lane = 1; lane <= 4; ++lane)
        EXPECT_TRUE(whole.Contains(frame_->laneCounts(lane)->GetScreenRect())) << lane;

    frame_->fitToArea(wxRect(0, 30, 1024, 570));
    testing::pumpFor(200ms);
    EXPECT_LE(frame_->GetSize().y, 570);
    EXPECT_EQ(frame_->GetMaxSize(), frame_->GetSize());
    EXPECT_TRUE(content->CanScroll(wxVERTICAL)) << "a scroll bar to scroll with";
    const wxRect shown = content->GetScreenRect();
    EXPECT_FALSE(shown.Contains(frame_->laneConsole(4)->GetScreenRect()));
    content->Scroll(0, 10000);
    testing::pumpFor(200ms);
    EXPECT_TRUE(shown.Contains(frame_->laneConsole(4)->GetScreenRect()))
        << "lane 4 in view at the bottom";
    EXPECT_TRUE(shown.Contains(frame_->laneGauge(4)->GetScreenRect().GetTopRight()))
        << "no sideways scrolling needed";
}

// Closing builds no launcher; jobs and late texts for the closed window go nowhere.
TEST_F(ESPFactoryFrameTest, ClosingLeavesNoWindow) {
    frame_->Close();
    ASSERT_TRUE(pumpUntil([] { return wxTopLevelWindows.empty(); }));
    app::writeStdout("Panel-1 Burn Successful\n");
    testing::pumpFor(100ms);
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

// Four boards at once: each is burned to 3.3 V, then written, each lane by itself.
TEST_F(ESPFactoryFrameTest, FourLanesBurnThenWriteEndToEnd) {
    startBoards({{}, {}, {"--fuses-burned"}, {}});
    press(frame_->button_refreshPort);
    // The ptys need not be numbered in the boards' order: lane N takes board N.
    for (int lane = 1; lane <= 4; ++lane)
        selectPort(lane, boards_[static_cast<std::size_t>(lane - 1)].port());
    const fs::path image = writeImage(96 * 1024);
    press(frame_->button_start);
    EXPECT_TRUE(frame_->writeAfterBurn());
    EXPECT_EQ(label(1), "检测熔丝中");
    EXPECT_TRUE(actionsEnabled()) << "the handler's own refresh enables them again";

    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "完成"}, {3, "完成"}, {4, "完成"}}))
        << console(1) << console(3);
    // Lane 1 went through the burn, the wait and the write, in this order.
    const std::vector<std::string> order = {"检测熔丝中", "下载中", "完成"};
    auto next = seenOnLane1_.begin();
    for (const std::string& step : order)
        next = std::find(next, seenOnLane1_.end(), step);
    EXPECT_NE(next, seenOnLane1_.end()) << ::testing::PrintToString(seenOnLane1_);
    ASSERT_TRUE(pumpUntil([&] { return actionsEnabled(); }));
    for (int lane = 1; lane <= 4; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(colour(lane), kGreen);
        EXPECT_EQ(frame_->laneGauge(lane)->GetValue(), 100);
        EXPECT_NE(console(lane).find("Command: set_flash_voltage"), std::string::npos);
        EXPECT_NE(console(lane).find("MAC: " + macOf(static_cast<std::size_t>(lane - 1))),
                  std::string::npos);
        // Nothing reset the board after its eFuse job: the write met the stub still running.
        EXPECT_NE(console(lane).find("Stub is already running. No upload is necessary."),
                  std::string::npos)
            << console(lane);
        EXPECT_EQ(console(lane).find(macOf(static_cast<std::size_t>(lane % 4))), std::string::npos)
            << "no other lane's text";
        EXPECT_EQ(console(lane).find("Panel-"), std::string::npos) << "no routing tags";
    }
    EXPECT_NE(console(3).find("Nothing to burn"), std::string::npos);
    EXPECT_NE(console(2).find("Burn Successful"), std::string::npos);

    ASSERT_TRUE(portsFree());
    for (Board& board : boards_) {
        SCOPED_TRACE(board.port());
        EXPECT_EQ(board.flashVoltageWord() & kFlashVoltageFuses, kFlashVoltageFuses);
        const std::string flash = board.flashAfterStop();
        ASSERT_GE(flash.size(), image_.size());
        EXPECT_TRUE(std::equal(image_.begin(), image_.end(), flash.begin()));
    }

    // One log line per board, under one header; the counts say four passed.
    const std::vector<std::string> log = lines(readText(frame_->logFile()));
    ASSERT_EQ(log.size(), 5u) << readText(frame_->logFile());
    const std::string logText = readText(frame_->logFile());
    for (int lane = 1; lane <= 4; ++lane) {
        const std::string key = "," + std::to_string(lane) + "," +
                                boards_[static_cast<std::size_t>(lane - 1)].port() + "," +
                                macOf(static_cast<std::size_t>(lane - 1)) + ",passed,," +
                                (lane == 3 ? "already burned" : "burned") + ",firmware.bin,";
        EXPECT_NE(logText.find(key), std::string::npos) << key << "\n" << logText;
    }
    EXPECT_EQ(frame_->boardsPassed(), 4);
    EXPECT_NE(frame_->staticText_counts->GetLabel().Find("4"), wxNOT_FOUND);
}

// A chip whose flash voltage fuses are write-protected cannot be burned: its lane shows the
// failure in red with the reason, gets no write, and the other lanes finish.
TEST_F(ESPFactoryFrameTest, ALaneWhoseChipWillNotBurnFailsAloneAndInRed) {
    startBoards({{"--no-pacing"},
                 {"--no-pacing"},
                 {"--no-pacing", "--efuse-write-protected"},
                 {"--no-pacing"}});
    press(frame_->button_refreshPort);
    for (int lane = 1; lane <= 4; ++lane)
        selectPort(lane, boards_[static_cast<std::size_t>(lane - 1)].port());
    writeImage(16 * 1024);
    press(frame_->button_start);
    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "完成"}, {3, "熔丝失败"}, {4, "完成"}}))
        << console(3);
    EXPECT_EQ(colour(3), kRed);
    EXPECT_NE(console(3).find("闪存电压熔丝已被写保护"), std::string::npos) << console(3);
    EXPECT_EQ(console(3).find("write-protected"), std::string::npos)
        << "the reason once, in the window's language: " << console(3);
    ASSERT_TRUE(pumpUntil([&] { return actionsEnabled(); }));
    testing::pumpFor(500ms);
    EXPECT_EQ(label(3), "熔丝失败") << "no write follows";
    EXPECT_EQ(frame_->pendingWrites(), 0);
    EXPECT_EQ(frame_->boardsPassed(), 3);
    EXPECT_EQ(frame_->boardsFailed(), 1);
    const std::string log = readText(frame_->logFile());
    // The board that failed is traced: its MAC, read before the burn, and why.
    EXPECT_NE(log.find(",3," + boards_[2].port() + "," + macOf(2) + ",failed,"), std::string::npos)
        << log;
    EXPECT_NE(log.find("write-protected"), std::string::npos) << log;
    ASSERT_TRUE(portsFree());
    EXPECT_EQ(boards_[2].flashVoltageWord() & kFlashVoltageFuses, 0u);
    EXPECT_NE(boards_[2].flashAfterStop().substr(0x1000, 16), std::string(&image_[0x1000], 16));
}

// Two lanes on one port: the later one says whose port it is and runs nothing. A second Start
// while jobs run starts nothing on their ports.
TEST_F(ESPFactoryFrameTest, OneJobPerPort) {
    // Lane 1's eFuse controller is slow, so its job surely still runs at the second Start.
    startBoards({{"--no-pacing", "--efuse-busy", "300"}, {"--no-pacing"}});
    press(frame_->button_refreshPort);
    writeImage(16 * 1024);
    selectPort(1, boards_[0].port());
    selectPort(2, boards_[0].port());
    frame_->laneChoice(3)->SetSelection(0);
    selectPort(4, boards_[1].port());
    press(frame_->button_start);
    press(frame_->button_start);
    EXPECT_NE(console(2).find("已被通道 1 占用"), std::string::npos) << console(2);
    EXPECT_EQ(frame_->laneState(2), ESP_DL_IDLE);
    EXPECT_NE(console(1).find("本通道上一个任务尚未结束"), std::string::npos) << console(1);

    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "空闲中"}, {3, "空闲中"}, {4, "完成"}}));
    ASSERT_TRUE(pumpUntil([&] { return actionsEnabled(); }));
    EXPECT_EQ(console(2).find("Command:"), std::string::npos) << "lane 2 ran nothing";
    EXPECT_EQ(frame_->boardsPassed(), 2);
    EXPECT_EQ(lines(readText(frame_->logFile())).size(), 3u);
}

// A lane whose list is set to its first, empty item is skipped: it runs nothing, stays idle and
// is neither counted nor logged, while the other lanes run. Closing the window while they work
// asks first, and going on is one of the answers.
TEST_F(ESPFactoryFrameTest, ALaneLeftEmptyIsSkippedWhileTheOthersRun) {
    startBoards({{"--no-pacing"}, {"--no-pacing"}});
    const std::string placeholder = "/dev/vexlo-test-no-uart";  // as a ttyS port with no UART
    setenv(serial::kExtraPortsVariable,
           (boards_[0].port() + ":" + boards_[1].port() + ":" + placeholder).c_str(), 1);
    press(frame_->button_refreshPort);
    writeImage(16 * 1024);
    selectPort(1, boards_[0].port());
    selectPort(2, boards_[1].port());
    selectPort(3, placeholder);
    for (int lane : {3, 4}) {
        frame_->laneChoice(lane)->SetSelection(0);
        EXPECT_EQ(serial::selectedPort(frame_->laneChoice(lane)), "");
    }
    press(frame_->button_start);
    {
        testing::QuestionScript questions({false});
        EXPECT_FALSE(frame_->Close());
        ASSERT_EQ(questions.asked().size(), 1u);
        EXPECT_NE(questions.asked()[0].find("是否在它们完成当前开发板后关闭窗口"),
                  std::string::npos)
            << questions.asked()[0];
    }
    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "完成"}}));
    ASSERT_TRUE(pumpUntil([&] { return actionsEnabled(); }));
    for (int lane : {3, 4}) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(label(lane), "空闲中");
        EXPECT_EQ(frame_->laneState(lane), ESP_DL_IDLE);
        EXPECT_TRUE(console(lane).empty()) << console(lane);
    }
    EXPECT_EQ(frame_->boardsPassed(), 2);
    EXPECT_EQ(frame_->boardsFailed(), 0);
    EXPECT_EQ(lines(readText(frame_->logFile())).size(), 3u) << "a heading and two runs";
}

// Refresh ports while writes wait: the lanes at work keep their boards, so each burned board
// gets its own write, while the lists are filled anew. A log that cannot be written says so in
// the lane's console, stops nothing and loses nothing: its rows are written once it can be. A
// board run again is counted once and shown as passed before.
TEST_F(ESPFactoryFrameTest, RefreshPortsWhileWritesWaitAndALogThatCannotBeWritten) {
    frame_->Destroy();
    const fs::path folder = folders_.work() / "no-such-folder";
    open(folder / "log.csv");
    startBoards({{"--no-pacing"}, {"--no-pacing"}});
    press(frame_->button_refreshPort);
    selectPort(1, boards_[0].port());
    selectPort(2, boards_[1].port());
    frame_->laneChoice(3)->SetSelection(0);
    frame_->laneChoice(4)->SetSelection(0);
    writeImage(16 * 1024);
    press(frame_->button_start);
    ASSERT_TRUE(pumpUntil([&] { return frame_->pendingWrites() == 2; }));

    // Lane 2 is left without a port, as with fewer ports than lanes: its run goes on all the same.
    press(frame_->button_refreshPort);
    for (int lane = 2; lane <= 4; ++lane)
        frame_->laneChoice(lane)->SetSelection(0);
    EXPECT_TRUE(console(1).empty());
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(1)), boards_[0].port());
    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "完成"}}));
    ASSERT_TRUE(pumpUntil([&] { return actionsEnabled() && !frame_->station().anyRunning(); }));
    EXPECT_NE(console(1).find("无法写入生产记录"), std::string::npos) << console(1);
    EXPECT_NE(console(2).find("无法写入生产记录"), std::string::npos) << console(2);
    EXPECT_EQ(frame_->boardsPassed(), 2);
    EXPECT_EQ(frame_->boardsFailed(), 0);

    fs::create_directories(folder);
    press(frame_->button_start);
    ASSERT_TRUE(pumpUntil([&] { return !frame_->station().anyRunning() && label(1) == "完成"; }));
    EXPECT_EQ(frame_->boardsPassed(), 2) << "a board run again is counted once";
    EXPECT_EQ(frame_->laneGauge(1)->text().utf8_string().rfind("之前已通过", 0), 0u)
        << frame_->laneGauge(1)->text().utf8_string();
    const std::vector<std::string> log = lines(readText(frame_->logFile()));
    ASSERT_EQ(log.size(), 4u) << readText(frame_->logFile());
    EXPECT_NE(log[3].find("," + macOf(0) + ",passed again,"), std::string::npos) << log[3];
    const std::string flash = boards_[0].flashAfterStop();
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), flash.begin()));
}

// The eFuse check reads; boards that are not burned are burned only after a question that
// names their lanes, asked at every check. A "no" leaves every fuse as it is.
TEST_F(ESPFactoryFrameTest, TheEfuseCheckAsksNamingTheLanesEveryTime) {
    startBoards({{"--no-pacing"}, {"--no-pacing", "--fuses-burned"}, {"--no-pacing"}});
    press(frame_->button_refreshPort);
    for (int lane = 1; lane <= 3; ++lane)
        selectPort(lane, boards_[static_cast<std::size_t>(lane - 1)].port());
    frame_->laneChoice(4)->SetSelection(0);
    questions_.answer(false);
    press(frame_->button_burn);
    ASSERT_TRUE(pumpUntil([&] { return questions_.asked().size() == 1; }, 60s));
    EXPECT_NE(questions_.asked()[0].text.find("通道 1、3 上的开发板尚未烧写"), std::string::npos)
        << questions_.asked()[0].text;
    ASSERT_TRUE(waitForLabels({{1, "未熔丝"}, {2, "已熔丝"}, {3, "未熔丝"}}));
    EXPECT_NE(colour(1), colour(2));
    EXPECT_NE(console(1).find("未烧写：熔丝保持原样"), std::string::npos) << console(1);
    ASSERT_TRUE(portsFree());
    EXPECT_EQ(boards_[0].flashVoltageWord() & kFlashVoltageFuses, 0u) << "no means no";
    EXPECT_EQ(boards_[2].flashVoltageWord() & kFlashVoltageFuses, 0u);

    questions_.answer(true);
    press(frame_->button_burn);
    ASSERT_TRUE(pumpUntil([&] { return questions_.asked().size() == 2; }, 60s))
        << "asked again at the next check";
    ASSERT_TRUE(waitForLabels({{1, "熔丝完成"}, {2, "已熔丝"}, {3, "熔丝完成"}}));
    ASSERT_TRUE(pumpUntil([&] { return !frame_->station().anyRunning(); }));
    ASSERT_TRUE(portsFree());
    for (std::size_t board : {0u, 2u})
        EXPECT_EQ(boards_[board].flashVoltageWord() & kFlashVoltageFuses, kFlashVoltageFuses);
    EXPECT_EQ(frame_->boardsPassed() + frame_->boardsFailed(), 0) << "checks count no board";
}

// Automatic: Start becomes Stop and each lane runs board after board. A board that is done asks
// to be taken out; the next board put in on the same port is written in its turn; a lane whose
// port another program holds waits, amber, and counts no failure. Stop ends the loop.
TEST_F(ESPFactoryFrameTest, AutomaticLanesRunBoardAfterBoardUntilStopped) {
    const fs::path control = folders_.work() / "control";
    startBoards({{"--no-pacing", "--control", control.string()}, {"--no-pacing"}});
    press(frame_->button_refreshPort);
    selectPort(1, boards_[0].port());
    selectPort(2, boards_[1].port());
    frame_->laneChoice(3)->SetSelection(0);
    frame_->laneChoice(4)->SetSelection(0);
    std::unique_ptr<serial::SerialPort> holder = serial::makeSerialPort();
    holder->open(boards_[1].port(), 115200);
    writeImage(16 * 1024);
    frame_->checkBox_auto->SetValue(true);
    press(frame_->button_start);
    EXPECT_TRUE(frame_->automaticRunning());
    EXPECT_EQ(frame_->button_start->GetLabel().utf8_string(), "停止");
    EXPECT_FALSE(frame_->button_burn->IsEnabled());
    EXPECT_FALSE(frame_->button_refreshPort->IsEnabled());
    EXPECT_FALSE(frame_->checkBox_auto->IsEnabled());

    ASSERT_TRUE(waitForLabels({{1, "完成"}, {2, "等待中"}}));
    EXPECT_EQ(frame_->laneGauge(1)->text().utf8_string(), "完成：请取下开发板");
    EXPECT_EQ(frame_->laneGauge(2)->text().utf8_string(), "串口被占用");
    EXPECT_EQ(colour(2), wxColour("#c27c0e")) << "amber: no board's fault";
    EXPECT_NE(console(2).find("本通道的串口被其他程序占用"), std::string::npos) << console(2);
    EXPECT_EQ(console(2).find("could not open port"), std::string::npos)
        << "the port's trouble in the window's language: " << console(2);
    auto say = [&](const char* line) { std::ofstream(control, std::ios::app) << line << "\n"; };
    say("out");
    say("in");
    ASSERT_TRUE(pumpUntil([&] { return frame_->boardsPassed() == 2 && label(1) == "完成"; }, 90s));
    EXPECT_EQ(frame_->boardsFailed(), 0);
    EXPECT_NE(console(1).find("开发板 24:0a:c4:00:00:02"), std::string::npos) << console(1);
    const std::string rule = "────────";
    EXPECT_NE(console(1).find(rule, console(1).find(rule) + 40), std::string::npos)
        << "each board starts with a separator: " << console(1);

    press(frame_->button_start);  // Stop
    ASSERT_TRUE(pumpUntil([&] { return !frame_->automaticRunning(); }));
    EXPECT_EQ(frame_->button_start->GetLabel().utf8_string(), "开始");
    EXPECT_TRUE(frame_->button_burn->IsEnabled());
    EXPECT_EQ(label(2), "空闲中");
    EXPECT_EQ(label(1), "完成");
    const std::vector<std::string> log = lines(readText(frame_->logFile()));
    EXPECT_EQ(log.size(), 3u) << readText(frame_->logFile());
    holder->close();
}

// Closing while a board is written never cuts the write: "No" goes on; "Yes" keeps the window,
// which says which lane it waits for and closes itself once the board is done and logged.
TEST_F(ESPFactoryFrameTest, ClosingDuringAWriteWaitsForTheBoardThenCloses) {
    startBoards({{}});  // paced: the write takes its time
    press(frame_->button_refreshPort);
    selectPort(1, boards_[0].port());
    for (int lane = 2; lane <= 4; ++lane)
        frame_->laneChoice(lane)->SetSelection(0);
    writeImage(512 * 1024);
    frame_->checkBox_auto->SetValue(true);
    press(frame_->button_start);
    ASSERT_TRUE(waitForLabels({{1, "下载中"}}));

    questions_.clear();
    questions_.answer(false);
    frame_->Close();
    testing::pumpFor(200ms);
    ASSERT_EQ(questions_.asked().size(), 1u);
    EXPECT_NE(questions_.asked()[0].text.find("通道 1"), std::string::npos)
        << questions_.asked()[0].text;
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_TRUE(frame_->closingFor().empty()) << "went on";

    questions_.answer(true);
    frame_->Close();
    testing::pumpFor(100ms);
    ASSERT_FALSE(wxTopLevelWindows.empty()) << "the window waits for the board";
    EXPECT_EQ(frame_->closingFor(), std::vector<int>{1});
    EXPECT_NE(frame_->staticText_counts->GetLabel().utf8_string().find("1"), std::string::npos);
    EXPECT_FALSE(frame_->button_start->IsEnabled());
    const fs::path log = frame_->logFile();
    ASSERT_TRUE(pumpUntil([] { return wxTopLevelWindows.empty(); }, 90s));
    const std::vector<std::string> rows = lines(readText(log));
    ASSERT_EQ(rows.size(), 2u) << readText(log);
    EXPECT_NE(rows[1].find(",passed,"), std::string::npos) << rows[1];
    const std::string flash = boards_[0].flashAfterStop();
    EXPECT_EQ(flash.compare(0, image_.size(), std::string(image_.begin(), image_.end())), 0)
        << "the whole image is on the board";
}

// The image, the write's settings, the Automatic box and the lanes' ports are there again at the
// next opening.
TEST_F(ESPFactoryFrameTest, ChoicesAreRememberedForTheNextOpening) {
    startBoards({{"--no-pacing"}, {"--no-pacing"}});
    const fs::path image = writeImage(16 * 1024);
    {
        FileDialogScript dialogs({image.string()});
        press(frame_->button_selfile);
    }
    auto choose = [](wxWindow* control, wxEventType type) {
        wxCommandEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->ProcessWindowEvent(event);
    };
    frame_->choice_BAUD->SetStringSelection("115200");
    choose(frame_->choice_BAUD, wxEVT_CHOICE);
    frame_->checkBox_auto->SetValue(true);
    choose(frame_->checkBox_auto, wxEVT_CHECKBOX);
    press(frame_->button_refreshPort);
    selectPort(1, boards_[1].port());
    selectPort(2, boards_[0].port());
    frame_->laneChoice(3)->SetSelection(0);
    choose(frame_->laneChoice(3), wxEVT_CHOICE);

    frame_->Destroy();
    open(folders_.work() / "production.csv");
    EXPECT_EQ(frame_->prjPath->GetValue().utf8_string(), image.string());
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "115200");
    EXPECT_TRUE(frame_->checkBox_auto->GetValue());
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(1)), boards_[1].port());
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(2)), boards_[0].port());
    EXPECT_EQ(serial::selectedPort(frame_->laneChoice(3)), "");
}

}  // namespace
}  // namespace vexlo::flashing
