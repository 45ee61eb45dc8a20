#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "flashing/busy_port_registry.h"
#include "flashing/esp_frame.h"
#include "flashing/lane_states.h"
#include "serial/port_list.h"
#include "support/gui_test_env.h"
#include "support/sim_process.h"

namespace vexlo::flashing {
namespace {

using namespace std::chrono_literals;
using testing::FileDialogScript;
using testing::MessageBoxRecorder;
using testing::pumpUntil;

void press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void selectPort(ESPFrame* frame, const std::string& port) {
    frame->choice_Com->Append(wxString::FromUTF8(port));
    frame->choice_Com->SetStringSelection(wxString::FromUTF8(port));
}

std::vector<char> randomImage(std::size_t size) {
    std::mt19937 random(7);
    std::vector<char> image(size);
    for (char& byte : image)
        byte = static_cast<char>(random());
    return image;
}

class ESPFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new ESPFrame();
        frame_->Show();
        pumpUntil([&] { return frame_->IsShown(); });
    }

    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpUntil([] { return wxTopLevelWindows.empty(); });
    }

    wxString status() const { return frame_->button_status->GetLabel(); }
    wxString console() const { return frame_->console_ctrl->GetValue(); }
    std::filesystem::path writeImage(const std::vector<char>& image, const char* name = "fw.bin") {
        std::filesystem::path path = folders_.work() / name;
        std::ofstream(path, std::ios::binary).write(image.data(), image.size());
        return path;
    }

    testing::TempAppFolders folders_{"en"};
    ESPFrame* frame_ = nullptr;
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
    // The extra button sits in the free band between the choices and the console.
    wxRect save = frame_->button_saveConsole->GetRect();
    EXPECT_GE(save.GetTop(), 284);
    EXPECT_LE(save.GetBottom(), 350);
}

TEST_F(ESPFrameTest, StartWithoutAFileFailsAtOnce) {
    press(frame_->button_start);
    EXPECT_EQ(status(), "FAIL");
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
    EXPECT_EQ(frame_->latestWorker(), nullptr) << "no job starts";
    EXPECT_FALSE(frame_->pollTimerRunning());
    EXPECT_TRUE(pumpUntil([&] { return console() == "Choose file\n"; })) << console();
}

TEST_F(ESPFrameTest, FlashesTheChosenImage) {
    std::filesystem::path image = writeImage(randomImage(64 * 1024));
    frame_->prjPath->SetValue(wxString::FromUTF8(image.string()));
    selectPort(frame_, "fake-ok");
    press(frame_->button_start);
    EXPECT_TRUE(frame_->pollTimerRunning());
    ASSERT_TRUE(pumpUntil([&] { return status() == "FINISH"; }, 120s)) << console();
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#39d919"));
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    EXPECT_TRUE(frame_->button_eraser->IsEnabled());
    EXPECT_FALSE(frame_->pollTimerRunning()) << "the poll timer stops at FINISH";

    const std::string command =
        "--port fake-ok --baud 921600 --after no_reset write_flash "
        "--flash_size 4MB --flash_mode dout 0x00 " +
        image.string();
    ASSERT_TRUE(pumpUntil([&] {
        return console().utf8_string().find("to switch back to normal boot mode.\n") !=
               std::string::npos;
    }));
    const std::string text = console().utf8_string();
    EXPECT_EQ(text.rfind(image.string() + "\n\nPanel-0Command: " + command + "\n\nRunning " +
                             command + "...\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("Writing at"), std::string::npos);
}

TEST_F(ESPFrameTest, ErasesTheChipOnTheChosenPort) {
    selectPort(frame_, "fake-ok");
    press(frame_->button_eraser);
    ASSERT_TRUE(pumpUntil([&] { return status() == "FINISH"; }, 120s)) << console();
    ASSERT_TRUE(pumpUntil(
        [&] { return console().utf8_string().find("normal boot mode.\n") != std::string::npos; }));
    const std::string text = console().utf8_string();
    // No line of the path field: the console starts with the job's command line.
    EXPECT_EQ(text.rfind("\nPanel-0Command: --port fake-ok erase_flash\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nPanel-0Firmware successfully flashed."), std::string::npos);
}

TEST_F(ESPFrameTest, AFailingChipShowsFailAndEnablesTheButtons) {
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(4096)).string()));
    selectPort(frame_, "fake-fatal");
    press(frame_->button_start);
    ASSERT_TRUE(pumpUntil([&] { return status() == "FAIL"; }, 120s)) << console();
    EXPECT_EQ(frame_->button_status->GetBackgroundColour(), wxColour("#ff0000"));
    EXPECT_TRUE(frame_->button_start->IsEnabled());
    EXPECT_TRUE(frame_->button_eraser->IsEnabled());
    EXPECT_TRUE(frame_->pollTimerRunning()) << "after FAIL the timer ticks on without effect";
    EXPECT_TRUE(pumpUntil([&] {
        return console().utf8_string().find("Panel-0----------FatalError------------\n") !=
               std::string::npos;
    }));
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
        EXPECT_EQ(dialogs.asked()[0].wildcard, "bin file (*.bin;*.hex;)|*.bin;*.hex;");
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

TEST_F(ESPFrameTest, SavesTheConsoleToAFile) {
    press(frame_->button_start);  // writes the placeholder line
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
    EXPECT_NE(frame_->choice_Com->FindString("/dev/vexlo-test-a"), wxNOT_FOUND);
    EXPECT_LT(frame_->choice_Com->FindString("/dev/vexlo-test-a"),
              frame_->choice_Com->FindString("/dev/vexlo-test-b"));
    EXPECT_EQ(frame_->choice_Com->GetSelection(), 0);
}

TEST_F(ESPFrameTest, RefusesAPortThatAnEarlierJobStillHolds) {
    auto earlier = BusyPortRegistry::instance().tryClaim("fake-ok");
    ASSERT_TRUE(earlier.has_value());
    frame_->prjPath->SetValue(wxString::FromUTF8(writeImage(randomImage(4096)).string()));
    selectPort(frame_, "fake-ok");
    MessageBoxRecorder messages;
    for (wxButton* button : {frame_->button_start, frame_->button_eraser}) {
        press(button);
        EXPECT_EQ(messages.lastText(),
                  "Port fake-ok is still busy with an earlier job. Wait until that job has ended.");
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

}  // namespace
}  // namespace vexlo::flashing
