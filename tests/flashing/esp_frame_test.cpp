#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "app/remembered_choices.h"
#include "esp32/port_reservation.h"
#include "esp32_test_images.h"
#include "flashing/busy_port_registry.h"
#include "flashing/esp_frame.h"
#include "flashing/lane_states.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "support/gui_test_env.h"
#include "support/sim_process.h"

namespace vexlo::flashing {
namespace {

using namespace std::chrono_literals;
using testing::FileDialogScript;
using testing::MessageBoxRecorder;
using testing::press;
using testing::pumpUntil;

// Opens the port list as a user does (a press on the choice refreshes it) and picks the port.
void selectPort(ESPFrame* frame, const std::string& port) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(frame->choice_Com);
    frame->choice_Com->GetEventHandler()->ProcessEvent(down);
    ASSERT_TRUE(serial::selectPort(frame->choice_Com, port)) << port;
}

// Picks an item as a user does: the choice's event follows.
void choose(wxChoice* choice, const char* item) {
    ASSERT_TRUE(choice->SetStringSelection(item)) << item;
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    event.SetString(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

std::vector<char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

/// Random bytes: a sound image for 0x0 with random code, or, up to 4 KB, bytes too few to
/// reach the bootloader.
std::vector<char> randomImage(std::size_t size) {
    std::mt19937 random(7);
    testing::ImageBytes content(size);
    for (auto& byte : content)
        byte = static_cast<std::uint8_t>(random());
    if (size > 0x1000)
        content = testing::bootableImage(size, content);
    return std::vector<char>(content.begin(), content.end());
}

class ESPFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { openWindow(); }

    /// Opens the window (again) on the test's own record of the single-port job, in the
    /// launcher's place.
    void openWindow() {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); });
        frame_ = new ESPFrame(job_);
        frame_->Show();
        pumpUntil([&] { return frame_->IsShown(); });
    }
    /// Closes the window as its title bar does; a fresh launcher takes its place.
    void closeWindow() {
        ASSERT_TRUE(frame_->Close());
        ASSERT_TRUE(pumpUntil([&] {
            return wxTopLevelWindows.size() == 1 &&
                   wxTopLevelWindows.front()->GetName() == "MainFrame";
        }));
        frame_ = nullptr;
    }

    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); });
        unsetenv(serial::kExtraPortsVariable);
        chip_.reset();
    }

    /// Starts a simulated ESP32 (its flash kept in flash.bin) that the port list offers.
    std::string startChip(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--flash", flashFile().string()});
        chip_ = std::make_unique<testing::SimProcess>("vexlo-esp32-sim", options);
        setenv(serial::kExtraPortsVariable, chip_->devicePath().c_str(), 1);
        return chip_->devicePath();
    }
    std::filesystem::path flashFile() const { return folders_.work() / "flash.bin"; }
    /// Stops the simulated chip (it saves its flash) and answers what its flash holds.
    std::vector<char> chipFlash() {
        chip_->stop();
        return readFile(flashFile());
    }

    /// Pumps until the status shows the label, noting every label shown on the way.
    bool waitForStatus(const wxString& label, std::vector<wxString>* seen = nullptr) {
        return pumpUntil(
            [&] {
                if (seen != nullptr && (seen->empty() || seen->back() != status()))
                    seen->push_back(status());
                return status() == label;
            },
            180s);
    }
    bool consoleHas(const std::string& text) const {
        return pumpUntil([&] { return console().utf8_string().find(text) != std::string::npos; },
                         60s);
    }

    wxString status() const { return frame_->button_status->GetLabel(); }
    wxString console() const { return frame_->console_ctrl->GetValue(); }
    std::filesystem::path writeImage(const std::vector<char>& image, const char* name = "fw.bin") {
        std::filesystem::path path = folders_.work() / name;
        std::ofstream(path, std::ios::binary).write(image.data(), image.size());
        return path;
    }

    testing::TempAppFolders folders_{"en"};
    testing::QuestionRecorder questions_;  // answers yes unless a test says otherwise
    SinglePortJob job_;
    ESPFrame* frame_ = nullptr;
    std::unique_ptr<testing::SimProcess> chip_;
};

TEST_F(ESPFrameTest, OpensIdleWithTheFixedChoices) {
    EXPECT_EQ(frame_->GetName(), "ESPFrame");
    EXPECT_EQ(frame_->GetTitle(), "Vexlo ESP32 Download Tool");
    EXPECT_EQ(frame_->GetSize(), wxSize(615, 600));
    EXPECT_EQ(status(), "IDLE");
    EXPECT_EQ(frame_->prjPath->GetValue(), "Choose file");
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "80MHz");
    EXPECT_EQ(frame_->choice_FLASH->GetStringSelection(), "4MB");
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "921600");
    EXPECT_EQ(frame_->choice_BAUD->GetCount(), 3u);
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    EXPECT_FALSE(frame_->pollTimerRunning());
    EXPECT_FALSE(frame_->console_ctrl->HasFlag(wxHSCROLL)) << "long lines wrap";
    // The update choices (keep the settings, no backup, restart when done, unless chosen
    // otherwise before), the gauge and the extra button sit in the band between the fixed
    // controls and the console, which moved down for them; none covers another.
    EXPECT_TRUE(frame_->checkBox_keepSettings->GetValue());
    EXPECT_FALSE(frame_->checkBox_backupFirst->GetValue());
    EXPECT_TRUE(frame_->checkBox_restart->GetValue());
    const wxRect console = frame_->console_ctrl->GetRect();
    EXPECT_EQ(console.GetSize(), wxSize(560, 184));
    EXPECT_LE(console.GetBottom(), 600);
    std::vector<wxRect> band;
    for (wxWindow* control : std::initializer_list<wxWindow*>{
             frame_->checkBox_keepSettings, frame_->checkBox_backupFirst, frame_->checkBox_restart,
             frame_->gauge_progress, frame_->button_saveConsole}) {
        const wxRect rect = control->GetRect();
        EXPECT_GE(rect.GetTop(), 284);
        EXPECT_LT(rect.GetBottom(), console.GetTop());
        for (const wxRect& other : band)
            EXPECT_FALSE(rect.Intersects(other)) << control->GetLabel();
        band.push_back(rect);
    }
}

// The background's bottom line ends at the window's bottom edge: the size is the client area's,
// and it is set back when a window manager's decorations are taken from it (as wxGTK does when
// it learns their size just before the first show, keeping the outer size).
TEST_F(ESPFrameTest, TheClientAreaHoldsTheWholeBackground) {
    EXPECT_EQ(frame_->GetClientSize(), wxSize(615, 600));
    const wxRect background = frame_->canvas()->GetScreenRect();
    const wxRect client(frame_->ClientToScreen(wxPoint(0, 0)), frame_->GetClientSize());
    EXPECT_TRUE(client.Contains(background))
        << "bottom " << background.GetBottom() << " of " << client.GetBottom();

    frame_->SetMinSize(wxDefaultSize);
    frame_->SetClientSize(615, 570);  // a 30-pixel title bar taken from a 615 x 600 window
    EXPECT_TRUE(pumpUntil([&] { return frame_->GetClientSize() == wxSize(615, 600); }))
        << frame_->GetClientSize().GetHeight();
}

// FAIL on red with a word on what to do; it stays until a file is chosen.
TEST_F(ESPFrameTest, StartWithoutAFileSaysSoAndAChosenFileClearsTheFail) {
    {
        MessageBoxRecorder messages;
        press(frame_->button_start);
        EXPECT_EQ(messages.lastText(),
                  "Choose the firmware image first: press \"...\" or drop a "
                  ".bin or .hex file on the window.");
    }
    EXPECT_EQ(status(), "FAIL");
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
    EXPECT_EQ(frame_->latestWorker(), nullptr) << "no job starts";
    EXPECT_FALSE(frame_->pollTimerRunning());
    EXPECT_TRUE(pumpUntil([&] { return console() == "Choose file\n"; })) << console();
    testing::pumpFor(200ms);
    EXPECT_EQ(status(), "FAIL");

    FileDialogScript dialogs({"/images/board.bin"});
    press(frame_->button_selfile);
    EXPECT_EQ(status(), "IDLE");
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#39d919"));
}

TEST_F(ESPFrameTest, FlashesTheChosenImageOntoTheChip) {
    const std::string port = startChip();  // paced like a real chip on the line
    const std::vector<char> image = randomImage(48 * 1024);
    const std::filesystem::path file = writeImage(image);
    frame_->prjPath->SetValue(wxString::FromUTF8(file.string()));
    selectPort(frame_, port);
    EXPECT_NE(frame_->choice_Com->GetToolTipText().utf8_string().find(port + " - simulated ESP32"),
              std::string::npos)
        << "the port choice says which port is the board";
    EXPECT_EQ(frame_->choice_Com->GetStringSelection().utf8_string(),
              port.substr(5) + " \u2013 simulated ESP32")
        << "and so does its item, while the job is given the device";
    press(frame_->button_start);
    EXPECT_TRUE(frame_->pollTimerRunning());
    EXPECT_FALSE(frame_->button_start->IsEnabled()) << "greyed at once while the job runs";
    EXPECT_FALSE(frame_->button_eraser->IsEnabled());

    EXPECT_EQ(frame_->gauge_progress->GetValue(), 0);

    std::vector<wxString> seen;
    std::vector<int> gaugeValues;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (seen.empty() || seen.back() != status())
                seen.push_back(status());
            if (gaugeValues.empty() || gaugeValues.back() != frame_->gauge_progress->GetValue())
                gaugeValues.push_back(frame_->gauge_progress->GetValue());
            return status() == "FINISH";
        },
        180s))
        << console();
    // The status names the phase: reaching the chip, then writing.
    EXPECT_EQ(seen.front(), "CONNECTING") << ::testing::PrintToString(seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "WRITING"), seen.end())
        << ::testing::PrintToString(seen);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "DOWNLOADING"), seen.end());
    EXPECT_EQ(frame_->gauge_progress->GetValue(), 100) << "full on success";
    EXPECT_TRUE(std::any_of(gaugeValues.begin(), gaugeValues.end(), [](int value) {
        return value > 0 && value < 100;
    })) << "the gauge follows the engine's percentages on the way";
    EXPECT_TRUE(std::is_sorted(gaugeValues.begin(), gaugeValues.end()));
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#39d919"));
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    EXPECT_TRUE(frame_->button_eraser->IsEnabled());
    EXPECT_FALSE(frame_->pollTimerRunning()) << "the poll timer stops at FINISH";

    // The path line, the command line (the board restarted at the end, as the window asks by
    // default), the engine's progress, the success text and the summary, last.
    const std::string summary =
        "\nWritten: fw.bin.\nNo settings and WiFi were found to keep: the whole file was "
        "written.\nTo start the new firmware, press the board's EN/RST button, or switch the "
        "laser off and on again.\n";
    ASSERT_TRUE(consoleHas(summary));
    const std::string command = "--port " + port +
                                " --baud 921600 --after hard_reset write_flash --flash_size 4MB "
                                "--flash_mode dout --flash_freq 80m --keep-nvs 0x00 " +
                                file.string();
    const std::string text = console().utf8_string();
    EXPECT_EQ(
        text.rfind(file.string() + "\n\nCommand: " + command + "\n\nRunning " + command + "...\n",
                   0),
        0u)
        << text;
    const std::size_t progress = text.find("Writing at");
    ASSERT_NE(progress, std::string::npos) << text;
    // A pseudo-terminal has no modem lines: the reset did not reach the board.
    EXPECT_LT(progress, text.find("The port has no modem lines: reset the board by hand to start "
                                  "it.\n\nFirmware successfully flashed. Unplug/replug or reset "
                                  "device \nto switch back to normal boot mode.\n"));
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary) << text;

    const std::vector<char> flash = chipFlash();
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// Erase asks first: no leaves the board as it was; yes erases it, showing its own state while
// it runs and its own final text.
TEST_F(ESPFrameTest, EraseAsksFirstShowsErasingAndSaysTheFlashWasErased) {
    const std::vector<char> before = randomImage(1u << 20);
    std::ofstream(flashFile(), std::ios::binary)
        .write(before.data(), static_cast<std::streamsize>(before.size()));
    const std::string port = startChip({"--flash-size", "1MB"});  // paced: the erase takes time
    selectPort(frame_, port);
    questions_.answer(false);
    press(frame_->button_eraser);
    ASSERT_EQ(questions_.asked().size(), 1u);
    EXPECT_EQ(questions_.asked()[0].text,
              "Erase the whole flash of the board on " + port +
                  "? Its firmware and settings are wiped, and the board does not start again "
                  "until an image is flashed.");
    EXPECT_EQ(questions_.asked()[0].caption, "Vexlo ESP32 Download Tool");
    EXPECT_EQ(frame_->latestWorker(), nullptr) << "no answer, no job";
    EXPECT_FALSE(frame_->pollTimerRunning());

    questions_.answer(true);
    press(frame_->button_eraser);
    std::vector<wxString> seen;
    ASSERT_TRUE(waitForStatus("FINISH", &seen)) << console();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "ERASING"), seen.end())
        << ::testing::PrintToString(seen);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "DOWNLOADING"), seen.end());
    ASSERT_TRUE(consoleHas("is flashed.\n"));
    const std::string text = console().utf8_string();
    // No line of the path field: the console starts with the job's command line.
    EXPECT_EQ(text.rfind("\nCommand: --port " + port + " --after no_reset erase_flash\n\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nFlash successfully erased.\nThe board starts again once an "
                        "image is flashed.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Firmware successfully flashed"), std::string::npos) << text;
    const std::string summary =
        "\nFlash erased: the board starts again once firmware is written to it.\n";
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary) << text;

    const std::vector<char> flash = chipFlash();
    ASSERT_EQ(flash.size(), 1u << 20);
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](char b) { return b == '\xff'; }));
}

// Nothing resets a board without the auto-reset circuit between two jobs: the Erase after a
// Start meets the chip still in the flasher stub that the write left running.
TEST_F(ESPFrameTest, EraseAfterStartMeetsTheChipStillInItsStub) {
    const std::string port = startChip({"--no-pacing"});  // 4MB, as FLASH SIZE says
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(64 * 1024)).string()));
    selectPort(frame_, port);
    press(frame_->button_start);
    ASSERT_TRUE(waitForStatus("FINISH")) << console();
    press(frame_->button_eraser);
    EXPECT_EQ(status(), "ERASING");
    ASSERT_TRUE(waitForStatus("FINISH")) << console();
    ASSERT_TRUE(consoleHas("Stub is already running. No upload is necessary.")) << console();
    ASSERT_TRUE(consoleHas("Chip erase completed successfully"));

    const std::vector<char> flash = chipFlash();
    ASSERT_EQ(flash.size(), 4u << 20);
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](char b) { return b == '\xff'; }));
}

TEST_F(ESPFrameTest, AFailingChipShowsFailAndEnablesTheButtons) {
    const std::string port = startChip({"--no-pacing", "--chip-id", "0x000007c6"});  // no ESP32
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(16 * 1024)).string()));
    selectPort(frame_, port);
    press(frame_->button_start);
    ASSERT_TRUE(waitForStatus("FAIL")) << console();
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    EXPECT_TRUE(frame_->button_eraser->IsEnabled());
    EXPECT_TRUE(frame_->pollTimerRunning()) << "after FAIL the timer ticks on without effect";
    EXPECT_TRUE(
        consoleHas("\nA fatal error occurred: The chip is not an ESP32: its chip-detect "
                   "word is 0x000007c6 (an ESP32-S2), an ESP32 reads 0x00f01d83.\n\nThe "
                   "chip on " +
                   port +
                   " is not an ESP32: choose the port of the ESP32 board and try again. "
                   "Nothing was written.\n"))
        << console();
}

// A file that holds no firmware is refused before the board is even reached, whatever its size
// (a G-code job, a readme of 52 bytes, an empty file): its reason in the console and a message,
// FAIL on red, no job, the flash untouched.
TEST_F(ESPFrameTest, AFileThatHoldsNoFirmwareIsRefusedBeforeAnythingIsRead) {
    const std::string port = startChip({"--no-pacing"});
    std::string job;
    while (job.size() < 8192)
        job += "G1 X10.5 Y20 F1500\n";
    const std::string readme = "Laser firmware v1.4.0: flash it with the download tool.\n";
    const std::pair<std::string, std::string> files[] = {
        {job, "job.bin is a text file (a G-code job?), not firmware."},
        {readme, "readme.bin is a text file (a G-code job?), not firmware."},
        {"", "empty.bin is empty."},
    };
    const char* names[] = {"job.bin", "readme.bin", "empty.bin"};
    selectPort(frame_, port);
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto& [bytes, reason] = files[i];
        SCOPED_TRACE(names[i]);
        frame_->prjPath->SetValue(wxString::FromUTF8(
            writeImage(std::vector<char>(bytes.begin(), bytes.end()), names[i]).string()));
        const std::string refusal =
            reason +
            "\nNothing was read from the board or written to it. Choose the ESP32 firmware "
            "image (.bin or .hex), a backup made by this program, or a merged image.";
        MessageBoxRecorder messages;
        press(frame_->button_start);
        EXPECT_EQ(messages.lastText(), refusal);
        EXPECT_EQ(status(), "FAIL");
        EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
        EXPECT_TRUE(frame_->button_start->IsEnabled());
        EXPECT_EQ(frame_->latestWorker(), nullptr) << "no job starts";
        EXPECT_TRUE(consoleHas(refusal + "\n")) << console();
    }
    EXPECT_EQ(console().utf8_string().find("Command:"), std::string::npos);
    const std::vector<char> flash = chipFlash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](char b) { return b == '\xff'; }));
}

// Start and Erase with no port to choose give the help for an empty port list, and run nothing.
TEST_F(ESPFrameTest, StartAndEraseWithoutAPortGiveTheNoPortHelp) {
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(16 * 1024)).string()));
    frame_->choice_Com->Set(wxArrayString());
    const std::string expected = serial::serialPortList().empty()
                                     ? serial::noPortHintText().utf8_string()
                                     : "Choose the board's port (COM) first.";
    MessageBoxRecorder messages;
    for (wxButton* button : {frame_->button_start, frame_->button_eraser}) {
        press(button);
        EXPECT_EQ(messages.lastText(), expected);
        EXPECT_EQ(frame_->latestWorker(), nullptr) << "no job starts";
        EXPECT_FALSE(frame_->pollTimerRunning());
    }
    EXPECT_EQ(messages.messages().size(), 2u);
    EXPECT_TRUE(questions_.asked().empty()) << "nothing to erase, nothing to ask";
    EXPECT_EQ(status(), "IDLE");
}

// A job outlives its window: closing mid-job asks first, then returns to the launcher while the
// job runs on and keeps its port. The window opened again shows that job as it stands, with the
// job's own choices and greyed buttons, follows it to its end, and once it has ended shows how.
TEST_F(ESPFrameTest, AWindowOpenedAgainShowsTheJobOfTheWindowBefore) {
    const std::string port = startChip({"--no-pacing", "--flash-size", "8MB"});
    const std::filesystem::path file = writeImage(randomImage(128 * 1024));
    frame_->prjPath->SetValue(wxString::FromUTF8(file.string()));
    selectPort(frame_, port);
    choose(frame_->choice_BAUD, "250000");
    choose(frame_->choice_SPI, "40MHz");
    choose(frame_->choice_FLASH, "8MB");
    // Another run holds the port: the job waits, deterministically under way, until it is free.
    std::optional<PortReservation> otherRun;
    otherRun.emplace(port, ToolOutput(std::nullopt));
    press(frame_->button_start);
    ASSERT_TRUE(consoleHas("another job is using it"));

    {
        testing::QuestionScript questions({false, true});
        EXPECT_FALSE(frame_->Close()) << "answered no: the window stays";
        EXPECT_TRUE(frame_->IsShown());
        closeWindow();
        ASSERT_EQ(questions.asked().size(), 2u);
        EXPECT_NE(questions.asked()[0].find("still being flashed"), std::string::npos);
    }
    ASSERT_TRUE(BusyPortRegistry::instance().busy(port));
    // Choices made since are remembered for the next opening, not shown for a running job.
    app::RememberedChoices::forThisProgram().set("flash.baud", "115200");
    app::RememberedChoices::forThisProgram().set("flash.spi", "80MHz");

    openWindow();
    EXPECT_EQ(status(), "CONNECTING") << "the job waits for its port";
    EXPECT_FALSE(frame_->button_start->IsEnabled());
    EXPECT_FALSE(frame_->button_eraser->IsEnabled());
    EXPECT_TRUE(frame_->pollTimerRunning());
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "250000");
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "40MHz");
    EXPECT_EQ(frame_->choice_FLASH->GetStringSelection(), "8MB");
    EXPECT_EQ(frame_->prjPath->GetValue().utf8_string(), file.string());
    EXPECT_EQ(serial::selectedPort(frame_->choice_Com), port);
    const std::string command = "\nCommand: --port " + port + " --baud 250000";
    EXPECT_EQ(console().utf8_string().rfind(command, 0), 0u) << "the job so far: " << console();
    EXPECT_NE(console().utf8_string().find("another job is using it"), std::string::npos);
    {
        MessageBoxRecorder messages;  // a press that reaches the handler still gets an answer
        press(frame_->button_start);
        EXPECT_EQ(messages.lastText(),
                  "The board is still being flashed or erased. Wait until the job has ended.");
    }

    otherRun.reset();
    ASSERT_TRUE(waitForStatus("FINISH")) << console();
    EXPECT_EQ(frame_->gauge_progress->GetValue(), 100);
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    ASSERT_TRUE(consoleHas("to switch back to normal boot mode.\n"));
    const std::string followed = console().utf8_string();
    EXPECT_EQ(followed.find(command), followed.rfind(command)) << "each text once: " << followed;
    EXPECT_NE(followed.find("Writing at"), std::string::npos);

    closeWindow();  // no question: nothing runs
    openWindow();
    EXPECT_EQ(status(), "FINISH");
    EXPECT_EQ(console().utf8_string(), followed.substr(followed.find(command)))
        << "the whole job, how it ended included";
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "115200") << "the remembered choices";
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "80MHz");
    EXPECT_TRUE(frame_->button_start->IsEnabled());
}

// A job that fails while its window is closed: the window opened again says so in its
// language, in one plain line after the engine's own; a new file choice clears the FAIL.
TEST_F(ESPFrameTest, AJobUnpluggedMidWriteIsToldInTheWindowsLanguage) {
    std::ofstream(folders_.resources() / "l.l", std::ios::binary) << "zh_CN";
    openWindow();
    // Gone, like an unplugged adapter, after two blocks of the write.
    const std::string port = startChip({"--no-pacing", "--vanish-after", "2"});
    const std::filesystem::path file = writeImage(randomImage(256 * 1024));
    frame_->prjPath->SetValue(wxString::FromUTF8(file.string()));
    selectPort(frame_, port);
    std::optional<PortReservation> otherRun;
    otherRun.emplace(port, ToolOutput(std::nullopt));
    press(frame_->button_start);
    ASSERT_TRUE(consoleHas("another job is using it"));
    closeWindow();
    otherRun.reset();
    ASSERT_TRUE(pumpUntil([&] { return !job_.running(); }, 60s));

    openWindow();
    EXPECT_EQ(status(), wxString::FromUTF8("失败"));
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
    const std::string text = console().utf8_string();
    const std::string ending =
        "\n\n与 " + port +
        " 上板子的连接在写入过程中断开了（被拔掉了？）：固件只写入了一部分，重新写入之前板子无法启"
        "动。请插好板子、检查 USB 线，然后再点“开始”。\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    EXPECT_NE(text.find("Writing at"), std::string::npos) << "the write had begun";
    EXPECT_NE(text.find("\nSerial port failure: the device disconnected (error 5: "),
              std::string::npos)
        << "the port's own words stay as they are: " << text;
    EXPECT_EQ(text.find("Panel-"), std::string::npos) << "lane tags are the production lanes'";

    FileDialogScript dialogs({file.string()});
    press(frame_->button_selfile);
    EXPECT_EQ(status(), wxString::FromUTF8("空闲"));
}

TEST_F(ESPFrameTest, ChoosesTheImageByDialogAndByDrop) {
    {
        FileDialogScript dialogs({"/images/board.bin", std::nullopt});
        press(frame_->button_selfile);
        EXPECT_EQ(frame_->prjPath->GetValue(), "/images/board.bin");
        press(frame_->button_selfile);  // cancelled: the first choice stays
        EXPECT_EQ(frame_->prjPath->GetValue(), "/images/board.bin");
        ASSERT_EQ(dialogs.asked().size(), 2u);
        EXPECT_FALSE(dialogs.asked()[0].save);
        EXPECT_EQ(dialogs.asked()[0].message, "Choose file");
        EXPECT_EQ(dialogs.asked()[0].defaultDir, "Choose file");
        EXPECT_EQ(dialogs.asked()[1].defaultDir, "/images/board.bin");
        EXPECT_EQ(dialogs.asked()[0].wildcard, "Firmware image (*.bin;*.hex)|*.bin;*.hex");
    }

    auto drop = [&](wxWindow* target, std::vector<wxString> files) {
        // The event owns (and deletes) the array of names.
        auto* names = new wxString[files.size()];
        std::copy(files.begin(), files.end(), names);
        wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(files.size()), names);
        event.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(event);
    };
    // The first image among the dropped files is taken, whichever control it lands on.
    drop(frame_->console_ctrl, {"/tmp/notes.txt", "/tmp/new.HEX", "/tmp/other.bin"});
    EXPECT_EQ(frame_->prjPath->GetValue(), "/tmp/new.HEX");
    drop(frame_->canvas(), {"/tmp/third.bin"});
    EXPECT_EQ(frame_->prjPath->GetValue(), "/tmp/third.bin");

    MessageBoxRecorder messages;
    drop(frame_->prjPath, {"/tmp/notes.txt"});
    EXPECT_EQ(frame_->prjPath->GetValue(), "/tmp/third.bin");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText(), "/tmp/notes.txt is not a firmware image (.bin or .hex).");
    EXPECT_EQ(messages.messages()[0].caption, "Vexlo ESP32 Download Tool");
}

// The image, baud rate, SPI speed and flash size chosen come back at the next opening; what no
// longer fits (a file gone, a value that is no choice) leaves the default.
TEST_F(ESPFrameTest, RemembersTheChoicesForTheNextOpening) {
    const std::filesystem::path file = writeImage(randomImage(4096), "board.bin");
    {
        FileDialogScript dialogs({file.string()});
        press(frame_->button_selfile);
    }
    choose(frame_->choice_BAUD, "115200");
    choose(frame_->choice_SPI, "26.7MHz");
    choose(frame_->choice_FLASH, "16MB");
    closeWindow();
    openWindow();
    EXPECT_EQ(frame_->prjPath->GetValue().utf8_string(), file.string());
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "115200");
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "26.7MHz");
    EXPECT_EQ(frame_->choice_FLASH->GetStringSelection(), "16MB");
    EXPECT_EQ(status(), "IDLE");

    const app::RememberedChoices remembered = app::RememberedChoices::forThisProgram();
    remembered.set("flash.file", (folders_.work() / "gone.bin").string());
    remembered.set("flash.baud", "12345");
    remembered.set("flash.spi", "");
    remembered.set("flash.size", "16mb");
    closeWindow();
    openWindow();
    EXPECT_EQ(frame_->prjPath->GetValue(), "Choose file");
    EXPECT_EQ(frame_->choice_BAUD->GetStringSelection(), "921600");
    EXPECT_EQ(frame_->choice_SPI->GetStringSelection(), "80MHz");
    EXPECT_EQ(frame_->choice_FLASH->GetStringSelection(), "4MB");
}

TEST_F(ESPFrameTest, SavesTheConsoleToAFile) {
    {
        MessageBoxRecorder noFile;
        press(frame_->button_start);  // writes the placeholder line
    }
    app::printLine("中文 line");
    ASSERT_TRUE(
        pumpUntil([&] { return console().utf8_string().find("line") != std::string::npos; }));

    std::filesystem::path target = folders_.work() / "console.txt";
    {
        FileDialogScript dialogs({target.string(), std::nullopt});
        press(frame_->button_saveConsole);
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_TRUE(dialogs.asked()[0].save);
        press(frame_->button_saveConsole);  // cancelled: nothing written
    }
    std::ifstream in(target, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "Choose file\n中文 line\n");

    // A folder that does not exist: a clear message, nothing written.
    std::filesystem::path missing = folders_.work() / "missing" / "console.txt";
    {
        MessageBoxRecorder messages;
        FileDialogScript dialogs({missing.string()});
        press(frame_->button_saveConsole);
        EXPECT_EQ(messages.lastText(), "Cannot write " + missing.string());
    }
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(ESPFrameTest, PressOnThePortChoiceRefreshesItAndSelectsTheFirstPort) {
    setenv(serial::kExtraPortsVariable, "/dev/vexlo-test-b:/dev/vexlo-test-a", 1);
    frame_->choice_Com->Set(wxArrayString());
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(frame_->choice_Com);
    frame_->choice_Com->GetEventHandler()->ProcessEvent(press);
    unsetenv(serial::kExtraPortsVariable);

    const std::vector<std::string> expected = serial::serialPortList();
    ASSERT_EQ(frame_->choice_Com->GetCount(), expected.size() + 2);
    EXPECT_NE(serial::findPort(frame_->choice_Com, "/dev/vexlo-test-a"), wxNOT_FOUND);
    EXPECT_LT(serial::findPort(frame_->choice_Com, "/dev/vexlo-test-a"),
              serial::findPort(frame_->choice_Com, "/dev/vexlo-test-b"));
    EXPECT_NE(frame_->choice_Com->FindString("vexlo-test-a"), wxNOT_FOUND);
    EXPECT_EQ(frame_->choice_Com->GetSelection(), 0);
}

TEST_F(ESPFrameTest, RefusesAPortThatAnEarlierJobStillHolds) {
    const std::string port = startChip({"--no-pacing"});
    auto earlier = BusyPortRegistry::instance().tryClaim(port);
    ASSERT_TRUE(earlier.has_value());
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(16 * 1024)).string()));
    selectPort(frame_, port);
    MessageBoxRecorder messages;
    for (wxButton* button : {frame_->button_start, frame_->button_eraser}) {
        press(button);
        EXPECT_EQ(messages.lastText(), "Port " + port +
                                           " is still busy with an earlier job. Wait until that "
                                           "job has ended.");
        EXPECT_EQ(frame_->latestWorker(), nullptr) << "no job starts";
        EXPECT_EQ(frame_->windowState(), ESP_DL_IDLE);
        EXPECT_FALSE(frame_->pollTimerRunning());
    }
    earlier->release();
    press(frame_->button_start);
    EXPECT_NE(frame_->latestWorker(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return status() == "FINISH"; }, 120s));
    EXPECT_EQ(messages.messages().size(), 2u);
}

// The update choices are remembered like the language: the next window opens with them.
TEST_F(ESPFrameTest, UpdateChoicesAreRememberedForTheNextOpening) {
    auto click = [](wxCheckBox* box) {
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(box->GetValue() ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(event);
    };
    click(frame_->checkBox_keepSettings);
    click(frame_->checkBox_backupFirst);
    click(frame_->checkBox_restart);
    frame_->Destroy();
    frame_ = new ESPFrame();
    EXPECT_FALSE(frame_->checkBox_keepSettings->GetValue());
    EXPECT_TRUE(frame_->checkBox_backupFirst->GetValue());
    EXPECT_FALSE(frame_->checkBox_restart->GetValue());
}

/// A board that has run its firmware: a merged image, and settings in its nvs (0x9000, 24 KB).
std::vector<char> usedBoard() {
    testing::ImageBytes board = testing::fullImage(0x30000, testing::firmwareLikeBytes(8192, 1));
    const std::string settings = "$100=80.000;$32=1;ssid=workshop;psk=secret;";
    for (std::size_t i = 0; i < 0x6000; ++i)
        board[0x9000 + i] = static_cast<std::uint8_t>(settings[i % settings.size()]);
    board.resize(4u << 20, 0xFF);
    return std::vector<char>(board.begin(), board.end());
}

// An update as the window makes it by default, with the backup asked for: the console says what
// is on the board and in the file and that the settings were kept, the backup lands in the
// documents folder's vexlo-backups, and that backup, written back through the window, gives the
// board back byte for byte. The summary ends the console: what was updated, the settings read
// back unchanged, where the backup is, how to start the board (left in its loader here).
TEST_F(ESPFrameTest, AnUpdateKeepsTheSettingsAndItsBackupPutsTheBoardBack) {
    const std::vector<char> board = usedBoard();
    std::ofstream(flashFile(), std::ios::binary).write(board.data(), board.size());
    const std::string port = startChip({"--no-pacing"});
    testing::AppIdentity other;
    other.version = "1.1.0";
    const testing::ImageBytes update =
        testing::fullImage(0x28000, testing::firmwareLikeBytes(8192, 2), 0, other);
    frame_->prjPath->SetValue(wxString::FromUTF8(
        writeImage(std::vector<char>(update.begin(), update.end()), "update.bin").string()));
    frame_->useDocumentsFolder(folders_.work());
    frame_->checkBox_backupFirst->SetValue(true);
    frame_->checkBox_restart->SetValue(false);
    selectPort(frame_, port);
    press(frame_->button_start);
    std::vector<wxString> seen;
    ASSERT_TRUE(waitForStatus("FINISH", &seen)) << console();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "BACKING UP"), seen.end())
        << ::testing::PrintToString(seen);
    const std::string text = console().utf8_string();
    for (const char* line : {"On the board: grbl_esp32 1.0.0 (Mar  1 2024 10:07:35, IDF v4.4.7)\n",
                             "In the file: grbl_esp32 1.1.0 (Mar  1 2024 10:07:35, IDF v4.4.7)\n",
                             "Kept the board's settings and WiFi (nvs at 0x9000, 24 KB).\n",
                             "Backed up the board's flash to "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_LT(text.find("Reading at"), text.find("Writing at"));
    // The erase ranges around the settings come after the line that says why they stop short
    // (only what the board lacks is erased: here the application, not the unchanged bootloader).
    const std::size_t skipped = text.find(
        "The write skips 0x9000-0xf000, the board's settings and WiFi: the flash is erased and "
        "written around them.\n");
    EXPECT_NE(skipped, std::string::npos) << text;
    EXPECT_LT(skipped, text.find("Flash will be erased from 0x00010000")) << text;
    const std::filesystem::path backups = folders_.work() / "vexlo-backups";
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(backups))
        made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);
    const std::string summary =
        "\nUpdated: grbl_esp32 1.0.0 → 1.1.0.\nSettings and WiFi kept (read back unchanged "
        "after the write).\nBackup: " +
        made[0].string() +
        ".\nTo start the new firmware, press the board's EN/RST button, or switch the laser off "
        "and on again.\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), summary.size())), summary) << text;
    EXPECT_NE(text.find("--after no_reset write_flash"), std::string::npos) << "unchecked";
    EXPECT_EQ(readFile(made[0]), board);
    const std::vector<char> updated = chipFlash();
    EXPECT_TRUE(
        std::equal(board.begin() + 0x9000, board.begin() + 0xF000, updated.begin() + 0x9000))
        << "the settings are kept";
    const std::vector<char> written(update.begin(), update.end());
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 0x9000, updated.begin()));
    EXPECT_TRUE(std::equal(written.begin() + 0xF000, written.end(), updated.begin() + 0xF000));

    selectPort(frame_, startChip({"--no-pacing"}));  // the flash as the update left it
    frame_->prjPath->SetValue(wxString::FromUTF8(made[0].string()));
    frame_->checkBox_backupFirst->SetValue(false);
    press(frame_->button_start);
    ASSERT_TRUE(waitForStatus("FINISH")) << console();
    EXPECT_TRUE(chipFlash() == board) << "the board as it was, byte for byte";
}

// In Chinese: a FLASH SIZE larger than the chip's refused, what the update says, and the advice
// when only a reset brings the board back.
TEST(ESPFrameInChinese, TheUpdatesLinesAreInTheWindowsLanguage) {
    testing::TempAppFolders folders("zh_CN");
    testing::QuestionRecorder questions;
    auto* frame = new ESPFrame();
    frame->Show();
    const std::vector<char> board = usedBoard();
    const std::filesystem::path flash = folders.work() / "flash.bin";
    std::ofstream(flash, std::ios::binary).write(board.data(), board.size());
    auto chip = std::make_unique<testing::SimProcess>(
        "vexlo-esp32-sim", std::vector<std::string>{"--no-pacing", "--flash", flash.string()});
    setenv(serial::kExtraPortsVariable, chip->devicePath().c_str(), 1);
    const testing::ImageBytes update =
        testing::fullImage(0x28000, testing::firmwareLikeBytes(8192, 2));
    const std::filesystem::path file = folders.work() / "update.bin";
    testing::writeFileBytes(file, update);
    frame->prjPath->SetValue(wxString::FromUTF8(file.string()));
    selectPort(frame, chip->devicePath());
    auto run = [&] {
        const std::size_t before = frame->console_ctrl->GetValue().utf8_string().size();
        press(frame->button_start);
        EXPECT_TRUE(pumpUntil(
            [&] {
                return frame->button_start->IsEnabled() &&
                       frame->windowState() != ESP_DL_DOWNLOADING;
            },
            120s));
        return frame->console_ctrl->GetValue().utf8_string().substr(before);
    };

    frame->choice_FLASH->SetStringSelection("16MB");
    std::string text = run();
    EXPECT_NE(
        text.find("闪存大小 16MB 超过了芯片的闪存（4MB）：请选择 4MB 或更小。什么都没有写入。"),
        std::string::npos)
        << text;

    frame->choice_FLASH->SetStringSelection("4MB");
    text = run();
    EXPECT_EQ(frame->windowState(), ESP_DL_FINISH) << text;
    for (const char* line :
         {"开发板上：grbl_esp32 1.0.0 (Mar  1 2024 10:07:35, IDF v4.4.7)",
          "文件中：grbl_esp32 1.0.0", "已保留开发板的设置和WiFi（nvs 位于 0x9000，24 KB）。"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The summary ends it, in Chinese; the pseudo-terminal could not reset the board.
    const std::string summary =
        "\n已更新：grbl_esp32 1.0.0 → 1.0.0。\n设置和WiFi已保留（写入后校验未变）。\n"
        "请按开发板的 EN/RST 键，或关闭激光机电源再打开，以启动新固件。\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), summary.size())), summary) << text;

    // A readme is refused before the board is reached, in Chinese.
    const std::string readme = "Laser firmware v1.4.0\n";
    std::ofstream(folders.work() / "readme.txt", std::ios::binary) << readme;
    frame->prjPath->SetValue(wxString::FromUTF8((folders.work() / "readme.txt").string()));
    {
        testing::MessageBoxRecorder messages;
        text = run();
        EXPECT_EQ(messages.lastText().rfind("readme.txt 是文本文件（G 代码？），不是固件。\n"
                                            "没有从开发板读取，也没有向开发板写入任何内容。",
                                            0),
                  0u)
            << messages.lastText();
    }
    EXPECT_EQ(frame->windowState(), ESP_DL_FAIL);
    EXPECT_EQ(frame->button_status->GetLabel(), wxString::FromUTF8("失败"));
    frame->prjPath->SetValue(wxString::FromUTF8(file.string()));

    // A stub left at a rate no run tries: only a hand on the board helps.
    chip = std::make_unique<testing::SimProcess>(
        "vexlo-esp32-sim", std::vector<std::string>{"--no-pacing", "--stub-at", "500000"});
    setenv(serial::kExtraPortsVariable, chip->devicePath().c_str(), 1);
    selectPort(frame, chip->devicePath());
    text = run();
    EXPECT_EQ(frame->windowState(), ESP_DL_FAIL);
    EXPECT_NE(
        text.find("请按一下开发板上的复位键（EN/RST），或者拔下开发板再重新插上，然后再试一次。"),
        std::string::npos)
        << text;
    frame->Destroy();
    pumpUntil([] { return wxTopLevelWindows.empty(); });
    unsetenv(serial::kExtraPortsVariable);
}

}  // namespace
}  // namespace vexlo::flashing
