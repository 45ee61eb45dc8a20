#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../serial/board_log.h"
#include "../serial/pty_pair.h"
#include "app/translate.h"
#include "gui_test_env.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "support/sim_process.h"
#include "wifi/wifi_frame.h"

using namespace std::chrono_literals;
using vexlo::testing::MessageBoxRecorder;
using vexlo::testing::press;
using vexlo::testing::pumpFor;
using vexlo::testing::pumpUntil;
using vexlo::testing::SimProcess;
using vexlo::testing::TempAppFolders;
using vexlo::wifi::WiFiFrame;
namespace fs = std::filesystem;

namespace {

std::string text(wxTextCtrl* control) {
    return control->GetValue().utf8_string();
}

/// A WiFi window beside a simulated board whose port the window's list offers.
class WiFiFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vexlo-wifi-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        log_ = folder_ / "board.log";
    }

    void TearDown() override {
        if (frame_ != nullptr)
            frame_->Destroy();
        pumpFor(50ms);
        unsetenv(vexlo::serial::kExtraPortsVariable);
        board_.reset();
        fs::remove_all(folder_);
    }

    void startBoard(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--log", log_.string(), "--connect-time", "300"});
        board_ = std::make_unique<SimProcess>("vexlo-board-sim", options);
        setenv(vexlo::serial::kExtraPortsVariable, board_->devicePath().c_str(), 1);
    }

    WiFiFrame* openWindow() {
        frame_ = new WiFiFrame();
        frame_->Show();
        return frame_;
    }

    /// Connects to the board and waits for its answer to the status query.
    void connect() {
        ASSERT_TRUE(vexlo::serial::selectPort(frame_->choice_Com1, board_->devicePath()));
        press(frame_->button_status1);
        ASSERT_TRUE(frame_->isLinkOpen());
        ASSERT_TRUE(pumpUntil(
            [&] { return text(frame_->console_ctrl).find("<Idle|") != std::string::npos; }));
    }

    std::vector<std::string> boardLog() { return vexlo::testing::boardLogLines(log_); }

    TempAppFolders folders_{"en"};
    fs::path folder_, log_;
    std::unique_ptr<SimProcess> board_;
    WiFiFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(WiFiFrameTest, BuildsItsControlsDisconnected) {
    startBoard();
    WiFiFrame* frame = openWindow();
    EXPECT_EQ(frame->GetTitle(), "WiFi Configuration Tool");
    EXPECT_EQ(frame->GetName(), "WiFiFrame");
    EXPECT_EQ(frame->GetSize(), wxSize(450, 600));
    EXPECT_EQ(frame->GetClientSize(), wxSize(450, 600)) << "the background's bottom line in view";
    EXPECT_EQ(frame->choice_Com1->GetName(), "choice_ComPort");
    EXPECT_EQ(frame->choice_Com1->GetSelection(), 0);
    EXPECT_NE(vexlo::serial::findPort(frame->choice_Com1, board_->devicePath()), wxNOT_FOUND);
    EXPECT_TRUE(frame->button_status1->IsShown());
    EXPECT_FALSE(frame->button_stop->IsShown());
    EXPECT_EQ(frame->button_status1->GetPosition(), frame->button_stop->GetPosition());
    EXPECT_TRUE(frame->staticText_wifipass_ctrl->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(frame->button_2->GetLabel(), "Connect WiFi");
    EXPECT_EQ(frame->button_3->GetBackgroundColour(), wxColour("#30b515"));  // dimmed
    EXPECT_EQ(frame->consoleCtrl(), frame->console_ctrl);

    // The English labels fit their buttons; the labels stand level with their fields.
    for (wxButton* button : {frame->button_status1, frame->button_stop, frame->button_2,
                             frame->button_3, frame->button_4, frame->button_5}) {
        EXPECT_LE(button->GetTextExtent(button->GetLabel()).x + 8, button->GetSize().x)
            << button->GetLabel();
    }
    const std::pair<wxWindow*, wxWindow*> levelled[] = {
        {frame->staticText_Com1, frame->choice_Com1},
        {frame->staticText_wifiname, frame->staticText_wifiname_ctrl},
        {frame->staticText_wifipass, frame->staticText_wifipass_ctrl},
    };
    for (const auto& [label, field] : levelled) {
        const wxRect a = label->GetRect(), b = field->GetRect();
        EXPECT_NEAR(a.y + a.height / 2.0, b.y + b.height / 2.0, 2.0) << label->GetLabel();
        EXPECT_LE(a.height, label->GetTextExtent(label->GetLabel()).y + 4) << label->GetLabel();
    }
}

TEST_F(WiFiFrameTest, ChecksTheCredentialsAndTheBoardStoresWhatPasses) {
    const fs::path stored = folder_ / "wifi.txt";
    startBoard({"--wifi-store", stored.string()});
    WiFiFrame* frame = openWindow();
    MessageBoxRecorder messages;
    press(frame->button_2);
    EXPECT_EQ(messages.lastText(), "Please connect first");
    press(frame->button_3);
    EXPECT_EQ(messages.lastText(), "Please connect first");
    connect();

    const std::string nameHolds = "The WiFi name holds characters the board cannot store:\n";
    const std::string passwordHolds =
        "The WiFi password holds characters the board cannot store:\n";
    const std::string space = "a space: the board's commands are split at spaces";
    const std::string realTime =
        ": the board takes these as real-time commands and acts on them at once";
    const std::string renameIt =
        "\nRename the network in the router's settings, or use another network.";
    const std::string changeIt =
        "\nChange the network's password in the router's settings, then enter the new one here.";
    struct Case {
        std::string name, password;
        std::string message;  // none: sent, and stored by the board as it stands
    };
    const Case cases[] = {
        {"", "password1", "Please fill in the WiFi name first"},
        {"Caf&Bar#2.4G", "p@ss:w0rd$%^&*()-_=+[]{};'\",.<>/|`\\", ""},
        {"Studio2G", std::string(63, 'k'), ""},
        {"CafeGuest", "", ""},  // an open network
        {"my net", "password1", nameHolds + space + renameIt},
        {"Studio2G", "pass word", passwordHolds + space + changeIt},
        {"Studio?", "x y", nameHolds + "\u201c?\u201d" + realTime + renameIt},
        // Every character the board cannot store is named at once, each once.
        {"Studio2G", "what?now! ok?\xC3\xA9",
         passwordHolds + space + "\n\u201c?\u201d \u201c!\u201d" + realTime +
             "\n\u201c\xC3\xA9\u201d: the board stores only printable English (ASCII) "
             "characters" +
             changeIt},
        {"Studio2G", std::string(64, 'k'),
         "The WiFi password must have 8 to 63 characters, or be empty for an open network"},
        {"Studio2G", "short",
         "The WiFi password must have 8 to 63 characters, or be empty for an open network"},
        {std::string(33, 'n'), "password1", "The WiFi name may not be longer than 32 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        messages.clear();
        const std::size_t logged = boardLog().size();
        frame->staticText_wifiname_ctrl->SetValue(vexlo::app::utf8(c.name));
        frame->staticText_wifipass_ctrl->SetValue(vexlo::app::utf8(c.password));
        press(frame->button_2);
        if (c.message.empty()) {
            EXPECT_TRUE(messages.messages().empty());
            EXPECT_EQ(vexlo::testing::waitForBoardLog(log_, logged + 5).size(), logged + 5);
            const std::string expected = "ssid=" + c.name + "\npassword=" + c.password + "\n";
            std::string storedText;
            EXPECT_TRUE(pumpUntil([&] {
                std::ifstream in(stored);
                storedText.assign(std::istreambuf_iterator<char>(in), {});
                return storedText == expected;
            })) << storedText;
        } else {
            ASSERT_EQ(messages.messages().size(), 1u);
            EXPECT_EQ(messages.lastText(), c.message);
            EXPECT_EQ(messages.messages()[0].caption, "WiFi Configuration Tool");
            pumpFor(50ms);
            EXPECT_EQ(boardLog().size(), logged);
        }
    }
}

TEST_F(WiFiFrameTest, SaysSoWhenTheBoardHasNoAddressOrFellBackToItsOwnAccessPoint) {
    startBoard({"--wifi-fails"});
    WiFiFrame* frame = openWindow();
    connect();
    MessageBoxRecorder messages;
    press(frame->button_3);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingIP; }));
    EXPECT_EQ(text(frame->staticText_IP), "not connected");
    press(frame->button_4);
    EXPECT_EQ(messages.lastText(), "The board is not on a network: there is no IP to copy");

    frame->staticText_wifiname_ctrl->SetValue("Studio2G");
    frame->staticText_wifipass_ctrl->SetValue("Secret2024");
    press(frame->button_2);
    ASSERT_TRUE(pumpUntil(
        [&] { return text(frame->console_ctrl).find("[MSG:AP Started]") != std::string::npos; }));
    messages.clear();
    press(frame->button_3);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingIP; }));
    EXPECT_EQ(text(frame->staticText_IP), "192.168.0.1");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText(),
              "The board did not join the WiFi network: it is running its own access point, at "
              "192.168.0.1. Check the WiFi name and password and connect again.");
}

TEST_F(WiFiFrameTest, SendsTheCredentialsAndGetsTheAddress) {
    startBoard();
    WiFiFrame* frame = openWindow();
    connect();
    EXPECT_TRUE(frame->button_stop->IsShown());
    EXPECT_FALSE(frame->button_status1->IsShown());
    EXPECT_EQ(frame->button_3->GetBackgroundColour(), wxColour("#39d919"));

    const std::string name(32, 'N');
    frame->staticText_wifiname_ctrl->SetValue(name);
    frame->staticText_wifipass_ctrl->SetValue("Secret2024");
    press(frame->button_2);
    // The status query alone (no line end, so no "ok" to answer nothing), then the five lines.
    std::vector<std::string> log = vexlo::testing::waitForBoardLog(log_, 6);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "?");
    std::erase(log, "?");  // asked again, had the board's answer been slow to come through
    EXPECT_EQ(log, (std::vector<std::string>{"[ESP100]" + name, "[ESP101]Secret2024", "[ESP110]STA",
                                             "[ESP131]8080", "[ESP115]ON"}));
    ASSERT_TRUE(pumpUntil([&] {
        return text(frame->console_ctrl).find("[MSG:Connected with 192.168.1.57]") !=
               std::string::npos;
    }));

    // The status report after the connect was never taken for an address.
    EXPECT_EQ(text(frame->staticText_IP), "");
    press(frame->button_3);
    EXPECT_TRUE(frame->isGettingIP);
    ASSERT_TRUE(pumpUntil([&] { return text(frame->staticText_IP) == "192.168.1.57"; }));
    EXPECT_FALSE(frame->isGettingIP);
    EXPECT_EQ(text(frame->console_ctrl).find("Secret2024"), std::string::npos);

    // Copy IP puts it on the clipboard.
    MessageBoxRecorder messages;
    press(frame->button_4);
    EXPECT_EQ(messages.lastText(), "IP copied to the clipboard");
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), "192.168.1.57");

    // Sending the credentials again empties the address field.
    press(frame->button_2);
    EXPECT_EQ(text(frame->staticText_IP), "");
}

TEST_F(WiFiFrameTest, FindsTheAddressInOlderAndNoisyReplies) {
    for (std::vector<std::string> options :
         {std::vector<std::string>{"--old-ip-reply"},
          std::vector<std::string>{"--high-bytes", "--split", "2", "--lf"}}) {
        SCOPED_TRACE(options.front());
        startBoard(options);
        WiFiFrame* frame = openWindow();
        connect();
        press(frame->button_3);
        ASSERT_TRUE(pumpUntil([&] { return text(frame->staticText_IP) == "not connected"; }));
        frame->Destroy();
        frame_ = nullptr;
        pumpFor(20ms);
    }
}

TEST_F(WiFiFrameTest, NulBytesFromTheBoardDoNotHideTheTextAroundThem) {
    startBoard({"--nul-bytes"});
    WiFiFrame* frame = openWindow();
    connect();
    EXPECT_NE(text(frame->console_ctrl).find("<Idle|MPos:0.000,0.000,0.000|FS:0,0>"),
              std::string::npos);
}

TEST_F(WiFiFrameTest, CopyIPWithAnEmptyFieldAsksForTheAddressFirst) {
    startBoard();
    WiFiFrame* frame = openWindow();
    connect();
    MessageBoxRecorder messages;
    press(frame->button_4);
    EXPECT_EQ(messages.lastText(), "Please get the IP first");
}

TEST_F(WiFiFrameTest, AnUnpluggedBoardBringsBackTheConnectButton) {
    const fs::path link = folder_ / "ttyBOARD";
    startBoard({"--link", link.string(), "--replug-after", "200"});
    setenv(vexlo::serial::kExtraPortsVariable, link.c_str(), 1);
    WiFiFrame* frame = openWindow();
    ASSERT_TRUE(vexlo::serial::selectPort(frame->choice_Com1, link.string()));
    press(frame->button_status1);
    ASSERT_TRUE(
        pumpUntil([&] { return text(frame->console_ctrl).find("<Idle|") != std::string::npos; }));
    frame->isGettingIP = true;

    kill(board_->pid(), SIGUSR1);
    ASSERT_TRUE(pumpUntil([&] { return frame->button_status1->IsShown(); }));
    EXPECT_FALSE(frame->button_stop->IsShown());
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_FALSE(frame->isGettingIP);
    EXPECT_NE(text(frame->console_ctrl).find("Serial port failed"), std::string::npos);
    EXPECT_EQ(frame->button_3->GetBackgroundColour(), wxColour("#30b515"));

    // Plugged in again: the same press connects anew (and empties the console).
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(link); }));
    press(frame->button_status1);
    ASSERT_TRUE(frame->isLinkOpen());
    ASSERT_TRUE(
        pumpUntil([&] { return text(frame->console_ctrl).find("<Idle|") != std::string::npos; }));
    EXPECT_EQ(text(frame->console_ctrl).find("Serial port failed"), std::string::npos);
}

TEST_F(WiFiFrameTest, DisconnectAndConnectFailuresKeepTheWindowConsistent) {
    startBoard();
    WiFiFrame* frame = openWindow();
    connect();
    press(frame->button_stop);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_TRUE(frame->button_status1->IsShown());
    EXPECT_FALSE(frame->button_stop->IsShown());

    // A port held by another program: the window stays disconnected and says why.
    vexlo::serial::SerialLink holder;
    holder.open(board_->devicePath());
    MessageBoxRecorder messages;
    press(frame->button_status1);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_TRUE(frame->button_status1->IsShown());
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText().rfind("Cannot open the port " + board_->devicePath() + ": ", 0),
              0u)
        << messages.lastText();
    holder.close();

    // No port at all.
    frame->choice_Com1->Clear();
    press(frame->button_status1);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_EQ(messages.lastText(),
              "No port is chosen. Plug the board in, then open the port list and choose its port.");
}

TEST_F(WiFiFrameTest, ClosingTheWindowEndsTheLink) {
    startBoard();
    WiFiFrame* frame = openWindow();
    connect();
    frame->Close();  // back to the launcher
    frame_ = nullptr;
    pumpFor(100ms);
    // The port is free again: nothing holds it.
    vexlo::serial::SerialLink link;
    EXPECT_NO_THROW(link.open(board_->devicePath()));
    for (wxWindow* window : wxTopLevelWindows)
        window->Destroy();
    pumpFor(20ms);
}

TEST_F(WiFiFrameTest, TakesOverThePcsOwnWifiWithoutPrintingTheKey) {
    // NetworkManager's command-line tool, as a stand-in that prints recorded answers.
    const fs::path tools = folder_ / "tools";
    fs::create_directories(tools);
    std::ofstream(folder_ / "key") << "Shop\\:Key42\n";
    {
        std::ofstream script(tools / "nmcli");
        script << "#!/bin/sh\n"
               << "case \"$*\" in\n"
               << "  *TYPE,NAME*) printf '802-11-wireless:Studio2G\\n' ;;\n"
               << "  *wireless.ssid*) printf 'Studio2G\\n' ;;\n"
               << "  *psk*) cat '" << (folder_ / "key").string() << "' ;;\n"
               << "esac\n";
    }
    fs::permissions(tools / "nmcli", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (tools.string() + ":" + oldPath).c_str(), 1);

    startBoard();
    WiFiFrame* frame = openWindow();
    MessageBoxRecorder messages;
    press(frame->button_5);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(text(frame->staticText_wifiname_ctrl), "Studio2G");
    EXPECT_EQ(text(frame->staticText_wifipass_ctrl), "Shop:Key42");
    EXPECT_TRUE(frame->staticText_wifipass_ctrl->HasFlag(wxTE_PASSWORD));
    pumpFor(50ms);
    EXPECT_EQ(text(frame->console_ctrl).find("Key42"), std::string::npos);

    // A key the board could not take is filled in and told at once.
    std::ofstream(folder_ / "key", std::ios::trunc) << "Shop Key42\n";
    press(frame->button_5);
    EXPECT_EQ(messages.lastText(),
              "The WiFi password holds characters the board cannot store:\na space: the board's "
              "commands are split at spaces\nChange the network's password in the router's "
              "settings, then enter the new one here.");
    EXPECT_EQ(text(frame->staticText_wifipass_ctrl), "Shop Key42");

    // An open network has no key (nor key management): an empty password.
    messages.clear();
    std::ofstream(folder_ / "key", std::ios::trunc) << "\n";
    frame->staticText_wifiname_ctrl->SetValue("Mine");
    press(frame->button_5);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(text(frame->staticText_wifiname_ctrl), "Studio2G");
    EXPECT_EQ(text(frame->staticText_wifipass_ctrl), "");

    // No network found: the fields stay as they are.
    std::ofstream(tools / "nmcli", std::ios::trunc) << "#!/bin/sh\nexit 0\n";
    press(frame->button_5);
    EXPECT_EQ(messages.lastText(),
              "Could not get them, please enter the WiFi name and password by hand");
    EXPECT_EQ(text(frame->staticText_wifiname_ctrl), "Studio2G");
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(WiFiFrameTest, PressingThePortChoiceRefillsIt) {
    startBoard();
    WiFiFrame* frame = openWindow();
    frame->Raise();
    pumpFor(200ms);
    const std::string added = folder_.string() + "/ttyNEW0";
    setenv(vexlo::serial::kExtraPortsVariable, (added + ":" + board_->devicePath()).c_str(), 1);
    frame->choice_Com1->SetSelection(frame->choice_Com1->GetCount() - 1);

    wxUIActionSimulator simulator;
    simulator.MouseMove(frame->choice_Com1->GetScreenRect().GetPosition() + wxPoint(20, 10));
    pumpFor(50ms);
    simulator.MouseClick();
    ASSERT_TRUE(pumpUntil(
        [&] { return vexlo::serial::findPort(frame->choice_Com1, added) != wxNOT_FOUND; }));
    EXPECT_EQ(frame->choice_Com1->GetSelection(), 0);
    simulator.Char(WXK_ESCAPE);
    pumpFor(100ms);
}

TEST_F(WiFiFrameTest, OnAPortWhereNothingAnswersEveryRequestEndsWithAMessage) {
    vexlo::testing::PtyPair port;  // a port nobody answers on
    const std::string path = port.slavePath();
    setenv(vexlo::serial::kExtraPortsVariable, path.c_str(), 1);
    WiFiFrame* frame = openWindow();
    MessageBoxRecorder messages;
    ASSERT_TRUE(vexlo::serial::selectPort(frame->choice_Com1, path));
    frame->staticText_IP->SetValue("192.168.1.77");  // read from the board before
    press(frame->button_status1);
    ASSERT_TRUE(frame->isLinkOpen());
    ASSERT_TRUE(pumpUntil([&] { return !messages.messages().empty(); }, 20s));
    pumpFor(200ms);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText(),
              "Nothing answers on " + path +
                  ".\n\nIs it the board's port? Unplug the board and see which port goes away.\n"
                  "A board left in download mode after flashing answers only after a reset: press "
                  "its EN (reset) button, or unplug it and plug it in again.\nSome USB cables only "
                  "charge: try another one.\nCheck that the driver of the board's USB serial chip "
                  "(CH340 or CP210x) is installed.");
    EXPECT_EQ(messages.messages()[0].caption, "WiFi Configuration Tool");
    EXPECT_TRUE(pumpUntil([&] {
        return text(frame->console_ctrl).find("No answer from the board on " + path + ".") !=
               std::string::npos;
    }));
    // Asked more than once (a board that resets when its port opens loses the first query).
    const std::string asked = port.receive(64, 500ms);
    EXPECT_GE(std::count(asked.begin(), asked.end(), '?'), 2) << asked;
    // Not connected to any board, and nothing of another board is shown.
    EXPECT_EQ(frame->boardAnswer(), vexlo::wifi::BoardProbe::State::Unanswered);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_TRUE(frame->button_status1->IsShown());
    EXPECT_FALSE(frame->button_stop->IsShown());
    EXPECT_EQ(text(frame->staticText_IP), "");
    press(frame->button_3);
    EXPECT_EQ(messages.lastText(), "Please connect first");
    messages.clear();

    // Connected again, the board answers its status query; its requests may still go unanswered.
    press(frame->button_status1);
    ASSERT_TRUE(frame->isLinkOpen());
    EXPECT_NE(port.receive(1, 5s).find('?'), std::string::npos);
    port.send("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    ASSERT_TRUE(pumpUntil(
        [&] { return frame->boardAnswer() == vexlo::wifi::BoardProbe::State::Answered; }));

    // Get IP and Connect WiFi that get no answer end with a message too.
    const std::string tryAgain =
        " within 5 seconds.\n\nCheck the connection and that the board is running (not left in "
        "download mode: press its EN (reset) button), then try again.";
    press(frame->button_3);
    ASSERT_TRUE(pumpUntil([&] { return messages.messages().size() == 1; }, 20s));
    EXPECT_EQ(messages.lastText(), "The board did not answer [ESP111]" + tryAgain);
    EXPECT_FALSE(frame->isGettingIP);
    frame->staticText_wifiname_ctrl->SetValue("Studio2G");
    frame->staticText_wifipass_ctrl->SetValue("Secret2024");
    press(frame->button_2);
    ASSERT_TRUE(pumpUntil([&] { return messages.messages().size() == 2; }, 20s));
    EXPECT_EQ(messages.lastText(), "The board did not answer [ESP100]" + tryAgain);
    EXPECT_NE(port.receive(200, 500ms).find("[ESP115]ON\n"), std::string::npos);

    // A board that answers late is still usable.
    press(frame->button_3);
    EXPECT_NE(port.receive(9, 5s).find("[ESP111]\n"), std::string::npos);
    port.send("192.168.4.1\r\nok\r\n");
    ASSERT_TRUE(pumpUntil([&] { return text(frame->staticText_IP) == "192.168.4.1"; }));
    pumpFor(200ms);
    EXPECT_EQ(messages.messages().size(), 2u) << messages.lastText();
}

TEST_F(WiFiFrameTest, AChipWaitingInDownloadModeIsToldApart) {
    SimProcess chip("vexlo-esp32-sim", {});
    setenv(vexlo::serial::kExtraPortsVariable, chip.devicePath().c_str(), 1);
    WiFiFrame* frame = openWindow();
    MessageBoxRecorder messages;
    ASSERT_TRUE(vexlo::serial::selectPort(frame->choice_Com1, chip.devicePath()));
    press(frame->button_status1);
    ASSERT_TRUE(frame->isLinkOpen());
    kill(chip.pid(), SIGUSR2);  // its reset button, with BOOT held: the boot ROM's text
    ASSERT_TRUE(pumpUntil([&] { return !messages.messages().empty(); }, 20s));
    EXPECT_EQ(messages.lastText(),
              "The board on " + chip.devicePath() +
                  " is in download mode: it waits to be flashed and does not run its firmware.\n\n"
                  "Press its EN (reset) button, or unplug it and plug it in again (without "
                  "holding BOOT), then connect again.");
}
