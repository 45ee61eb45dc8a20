// Saves a picture of every window in both languages, for review by eye:
//   window_gallery --gtest_filter=* (run by scripts/screenshots.sh with VEXLO_GALLERY_DIR set)
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
// After wx/msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "../serial/pty_pair.h"
#include "app/about_frame.h"
#include "app/file_dialogs.h"
#include "app/lan_frame.h"
#include "app/main_frame.h"
#include "app/message_box.h"
#include "app/native_window_rect.h"
#include "app/tool_windows.h"
#include "esp32_test_images.h"
#include "flashing/esp_factory_frame.h"
#include "flashing/esp_frame.h"
#include "flashing/lane_states.h"
#include "flashing/production_log.h"
#include "gcode/my_frame.h"
#include "gui_test_env.h"
#include "params/param_config_frame.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "serial/serial_link_frame.h"
#include "sim_process.h"
#include "tool_registration.h"
#include "wifi/wifi_frame.h"

using namespace vexlo::app;
using namespace vexlo::testing;
namespace fs = std::filesystem;

namespace {

void savePicture(wxFrame* window, const fs::path& file) {
    window->Show();
    window->Raise();
    pumpFor(std::chrono::milliseconds(400));
    // The screen's pixels: twice the window's where GTK scales by 2 (GDK_SCALE=2).
    const double scale = window->GetContentScaleFactor();
    const wxRect logical = window->GetScreenRect();
    const wxRect rect(std::lround(logical.x * scale), std::lround(logical.y * scale),
                      std::lround(logical.width * scale), std::lround(logical.height * scale));
    std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                          std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                          std::to_string(rect.y) + " '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

fs::path galleryFolder() {
    const char* folder = std::getenv("VEXLO_GALLERY_DIR");
    fs::path out = folder != nullptr ? folder : "screenshots";
    fs::create_directories(out);
    return out;
}

}  // namespace

TEST(WindowGallery, EveryWindowInBothLanguages) {
    const fs::path out = galleryFolder();
    vexlo::registerTools();
    // Messages that a window shows on its own while it is pictured are not expected.
    MessageBoxRecorder messages;

    const std::pair<const char*, std::function<wxFrame*()>> windows[] = {
        {"launcher", [] { return new MainFrame(); }},
        {"flashing", [] { return buildTool(Tool::Flashing); }},
        {"bounds", [] { return buildTool(Tool::Bounds); }},
        {"wifi", [] { return buildTool(Tool::WiFi); }},
        {"parameters", [] { return buildTool(Tool::Parameters); }},
        {"language", [] { return new LanFrame(); }},
        {"about", [] { return new AboutFrame(); }},
    };
    for (const char* language : {"en", "zh_CN"}) {
        TempAppFolders folders(language);
        for (const auto& [name, build] : windows) {
            wxFrame* window = build();
            if (window == nullptr)
                continue;  // not in this build
            savePicture(window, out / (std::string(language) + "-" + name + ".png"));
            window->Destroy();
            pumpFor(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

// The port choices as they are where no port shows: each says so in its one item.
TEST(WindowGallery, WindowsWithoutPorts) {
    const fs::path out = galleryFolder();
    vexlo::registerTools();
    MessageBoxRecorder messages;
    for (const char* language : {"en", "zh_CN"}) {
        TempAppFolders folders(language);
        const std::string prefix = std::string(language) + "-";
        auto* flashing = new vexlo::flashing::ESPFrame();
        vexlo::serial::fillPortChoice(flashing->choice_Com,
                                      std::vector<vexlo::serial::PortDetails>());
        savePicture(flashing, out / (prefix + "flashing-no-port.png"));
        flashing->Destroy();
        for (const auto& [name, tool] :
             {std::pair{"wifi", Tool::WiFi}, std::pair{"parameters", Tool::Parameters}}) {
            auto* window = dynamic_cast<vexlo::serial::SerialLinkFrame*>(buildTool(tool));
            if (window == nullptr)
                continue;
            vexlo::serial::fillPortChoice(window->choice_Com1,
                                          std::vector<vexlo::serial::PortDetails>());
            savePicture(window, out / (prefix + name + "-no-port.png"));
            window->Destroy();
        }
        pumpFor(std::chrono::milliseconds(50));
    }
    TempAppFolders folders("en");
    auto* production = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    for (int lane = 1; lane <= 4; ++lane)
        vexlo::serial::fillPortChoice(production->laneChoice(lane),
                                      std::vector<vexlo::serial::PortDetails>(),
                                      vexlo::serial::NoPortItem::First);
    savePicture(production, out / "zh_CN-production-no-port.png");
    production->Destroy();
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

// The windows at work: flashing progress, simulated boards in the port choices (long names
// shortened at their start), a long bounds line in the bounds tool's status label.
TEST(WindowGallery, WindowsAtWork) {
    const fs::path out = galleryFolder();
    vexlo::registerTools();
    MessageBoxRecorder messages;
    for (const char* language : {"en", "zh_CN"}) {
        TempAppFolders folders(language);
        const std::string flash = (folders.work() / "flash.bin").string();
        SimProcess chip("vexlo-esp32-sim", {"--flash", flash});
        SimProcess board("vexlo-board-sim", {});
        const std::string ports = chip.devicePath() + ":" + board.devicePath();
        setenv(vexlo::serial::kExtraPortsVariable, ports.c_str(), 1);
        const std::string prefix = std::string(language) + "-";

        auto* flashing = new vexlo::flashing::ESPFrame();
        std::vector<char> image(256 * 1024);  // little to compress: many progress steps
        std::uint32_t noise = 12345;
        for (char& byte : image) {
            noise = noise * 1103515245 + 12345;
            byte = static_cast<char>(noise >> 24);
        }
        const auto sound = vexlo::testing::bootableImage(
            image.size(), vexlo::testing::ImageBytes(image.begin(), image.end()));
        std::copy(sound.begin(), sound.end(), image.begin());
        const fs::path file = folders.work() / "firmware.bin";
        std::ofstream(file, std::ios::binary).write(image.data(), image.size());
        flashing->prjPath->SetValue(wxString::FromUTF8(file.string()));
        vexlo::serial::selectPort(flashing->choice_Com, chip.devicePath());
        flashing->Show();
        press(flashing->button_start);
        EXPECT_TRUE(pumpUntil([&] { return flashing->gauge_progress->GetValue() >= 40; },
                              std::chrono::seconds(120)));
        savePicture(flashing, out / (prefix + "flashing-progress.png"));
        EXPECT_TRUE(pumpUntil([&] { return flashing->button_start->IsEnabled(); },
                              std::chrono::seconds(120)));
        {
            QuestionRecorder questions;  // the erase is confirmed
            press(flashing->button_eraser);
            EXPECT_TRUE(pumpUntil([&] { return !flashing->button_start->IsEnabled(); },
                                  std::chrono::seconds(10)));
            savePicture(flashing, out / (prefix + "flashing-erasing.png"));
            EXPECT_TRUE(pumpUntil([&] { return flashing->button_start->IsEnabled(); },
                                  std::chrono::seconds(120)));
            savePicture(flashing, out / (prefix + "flashing-erased.png"));
        }
        {
            // An update of a board that has settings, with its backup first: the console's
            // lines about both firmwares, the settings and the backup.
            vexlo::testing::ImageBytes board =
                vexlo::testing::fullImage(0x30000, vexlo::testing::firmwareLikeBytes(8192, 1));
            std::fill(board.begin() + 0x9000, board.begin() + 0xF000, 0x42);
            vexlo::testing::writeFileBytes(folders.work() / "board.bin", board);
            SimProcess used("vexlo-esp32-sim",
                            {"--no-pacing", "--flash", (folders.work() / "board.bin").string()});
            vexlo::testing::AppIdentity other{"fluidnc", "v3.7.8", "Jan 19 2024", "08:00:01",
                                              "v4.4.4"};
            vexlo::testing::writeFileBytes(
                folders.work() / "update.bin",
                vexlo::testing::fullImage(0x28000, vexlo::testing::firmwareLikeBytes(8192, 2), 0,
                                          other));
            setenv(vexlo::serial::kExtraPortsVariable, used.devicePath().c_str(), 1);
            vexlo::serial::fillPortChoice(flashing->choice_Com);
            vexlo::serial::selectPort(flashing->choice_Com, used.devicePath());
            flashing->prjPath->SetValue(
                wxString::FromUTF8((folders.work() / "update.bin").string()));
            flashing->useDocumentsFolder(folders.work());
            flashing->checkBox_backupFirst->SetValue(true);
            press(flashing->button_start);
            EXPECT_TRUE(pumpUntil(
                [&] {
                    return flashing->button_start->IsEnabled() &&
                           flashing->windowState() == vexlo::flashing::ESP_DL_FINISH;
                },
                std::chrono::seconds(120)));
            // The summary, last in view as the job leaves it.
            savePicture(flashing, out / (prefix + "flashing-update.png"));
            flashing->checkBox_backupFirst->SetValue(false);
            setenv(vexlo::serial::kExtraPortsVariable, ports.c_str(), 1);
        }
        flashing->Destroy();
        pumpFor(std::chrono::milliseconds(50));

        for (const auto& [name, tool] :
             {std::pair{"wifi", Tool::WiFi}, std::pair{"parameters", Tool::Parameters}}) {
            auto* window = dynamic_cast<vexlo::serial::SerialLinkFrame*>(buildTool(tool));
            if (window == nullptr)
                continue;
            window->Show();
            pumpFor(std::chrono::milliseconds(300));
            savePicture(window, out / (prefix + name + "-ports.png"));
            window->Destroy();
            pumpFor(std::chrono::milliseconds(50));
        }

        auto* bounds = new vexlo::gcode::MyFrame();
        const fs::path job = folders.work() / "job.nc";
        // Travel, cuts, arcs both ways and a relative part: the picture shows them all.
        std::ofstream(job) << "G0 X-1234.5678 Y-987.654321\nG1 X12345.6789 Y9876.54321\n"
                              "G0 X2000 Y2000\nG1 X6000 Y2000\nG2 X10000 Y2000 I2000 J0\n"
                              "G3 X6000 Y2000 R2000\nG0 X3000 Y6000\nG91\nG1 X3000 Y0\n"
                              "G1 X0 Y-2500\nG1 X-3000 Y0\nG1 X0 Y2500\nG90\nG0 X0 Y0\n";
        bounds->prjPath->SetValue(wxString::FromUTF8(job.string()));
        bounds->Show();
        press(bounds->button_change);
        EXPECT_TRUE(pumpUntil([&] { return !bounds->scanning(); }, std::chrono::seconds(60)));
        savePicture(bounds, out / (prefix + "bounds-line.png"));
        bounds->Destroy();
        pumpFor(std::chrono::milliseconds(50));
        unsetenv(vexlo::serial::kExtraPortsVariable);
    }
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

// The flashing window after failures (a board that never answers, one unplugged mid-write) and
// opened again while its job runs, in both languages.
TEST(WindowGallery, FlashingWindowFailuresAndReopened) {
    const fs::path out = galleryFolder();
    vexlo::registerTools();
    MessageBoxRecorder messages;
    for (const char* language : {"en", "zh_CN"}) {
        TempAppFolders folders(language);
        const std::string prefix = std::string(language) + "-";
        const fs::path file = folders.work() / "firmware.bin";
        vexlo::testing::writeFileBytes(
            file, vexlo::testing::fullImage(512 * 1024,
                                            vexlo::testing::firmwareLikeBytes(400 * 1024, 9)));
        const std::pair<const char*, std::vector<std::string>> failures[] = {
            {"flashing-no-answer", {"--no-pacing", "--silent"}},
            {"flashing-unplugged", {"--no-pacing", "--vanish-after", "3"}},
        };
        for (const auto& [name, options] : failures) {
            SimProcess chip("vexlo-esp32-sim", options);
            setenv(vexlo::serial::kExtraPortsVariable, chip.devicePath().c_str(), 1);
            auto* flashing = dynamic_cast<vexlo::flashing::ESPFrame*>(buildTool(Tool::Flashing));
            ASSERT_NE(flashing, nullptr);
            flashing->prjPath->SetValue(wxString::FromUTF8(file.string()));
            vexlo::serial::selectPort(flashing->choice_Com, chip.devicePath());
            flashing->Show();
            press(flashing->button_start);
            EXPECT_TRUE(
                pumpUntil([&] { return flashing->windowState() == vexlo::flashing::ESP_DL_FAIL; },
                          std::chrono::seconds(60)));
            pumpFor(std::chrono::milliseconds(200));  // the poll tick shows it
            savePicture(flashing, out / (prefix + name + ".png"));
            flashing->Destroy();
            pumpFor(std::chrono::milliseconds(50));
        }

        // Closed mid-write, then opened again: the job as it stands.
        SimProcess chip("vexlo-esp32-sim", {});
        setenv(vexlo::serial::kExtraPortsVariable, chip.devicePath().c_str(), 1);
        auto* first = dynamic_cast<vexlo::flashing::ESPFrame*>(buildTool(Tool::Flashing));
        ASSERT_NE(first, nullptr);
        first->prjPath->SetValue(wxString::FromUTF8(file.string()));
        vexlo::serial::selectPort(first->choice_Com, chip.devicePath());
        first->choice_BAUD->SetStringSelection("250000");
        first->Show();
        press(first->button_start);
        EXPECT_TRUE(pumpUntil([&] { return first->gauge_progress->GetValue() >= 20; },
                              std::chrono::seconds(120)));
        {
            QuestionRecorder closeAnyway;
            first->Close();
        }
        pumpFor(std::chrono::milliseconds(200));
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();  // the launcher the close opened
        pumpFor(std::chrono::milliseconds(50));
        auto* reopened = dynamic_cast<vexlo::flashing::ESPFrame*>(buildTool(Tool::Flashing));
        ASSERT_NE(reopened, nullptr);
        savePicture(reopened, out / (prefix + "flashing-reopened.png"));
        EXPECT_TRUE(pumpUntil([&] { return reopened->button_start->IsEnabled(); },
                              std::chrono::seconds(180)));
        reopened->Destroy();
        pumpFor(std::chrono::milliseconds(50));
        unsetenv(vexlo::serial::kExtraPortsVariable);
    }
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

// The production window (always in Chinese) idle, and with four simulated boards mid-run.
TEST(WindowGallery, ProductionWindowIdleAndMidRun) {
    const char* folder = std::getenv("VEXLO_GALLERY_DIR");
    fs::path out = folder != nullptr ? folder : "screenshots";
    fs::create_directories(out);
    TempAppFolders folders("en");
    std::vector<std::unique_ptr<SimProcess>> boards;
    std::string ports;
    for (int lane = 1; lane <= 4; ++lane) {
        boards.push_back(std::make_unique<SimProcess>(
            "vexlo-esp32-sim",
            std::vector<std::string>{"--flash-size", "4MB", "--mac",
                                     "24:0a:c4:00:00:0" + std::to_string(lane)}));
        ports += (ports.empty() ? "" : ":") + boards.back()->devicePath();
    }
    setenv(vexlo::serial::kExtraPortsVariable, ports.c_str(), 1);
    auto* window = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    savePicture(window, out / "zh_CN-production-idle.png");

    const fs::path image = folders.work() / "firmware.bin";
    std::string bytes(1u << 20, '\0');
    std::mt19937 random(5);
    for (char& byte : bytes)
        byte = static_cast<char>(random());  // incompressible: every lane writes for seconds
    const auto sound = vexlo::testing::bootableImage(
        bytes.size(), vexlo::testing::ImageBytes(bytes.begin(), bytes.end()));
    bytes.assign(sound.begin(), sound.end());
    std::ofstream(image, std::ios::binary) << bytes;
    window->prjPath->SetValue(wxString::FromUTF8(image.string()));
    press(window->button_refreshPort);
    QuestionRecorder questions;  // the first burn is confirmed
    press(window->button_start);
    // Lane 4 writes last: when it has begun, all four are at work.
    ASSERT_TRUE(
        pumpUntil([&] { return window->laneGauge(4)->GetValue() > 0; }, std::chrono::seconds(60)));
    savePicture(window, out / "zh_CN-production-running.png");
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int lane = 1; lane <= 4; ++lane) {
                if (window->laneState(lane) != vexlo::flashing::ESP_DL_FINISH)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(120)));
    window->Destroy();
    pumpFor(std::chrono::milliseconds(200));
    unsetenv(vexlo::serial::kExtraPortsVariable);
}

// Automatic lanes told apart at a glance: one done (take the board out), one writing, one whose
// board failed, one whose board the log knows as passed (left alone).
TEST(WindowGallery, ProductionWindowAutomatic) {
    const fs::path out = galleryFolder();
    TempAppFolders folders("en");
    const std::vector<std::vector<std::string>> options = {
        {"--no-pacing"}, {}, {"--no-pacing", "--stuck-efuse-bit", "15"}, {"--no-pacing"}};
    std::vector<std::unique_ptr<SimProcess>> boards;
    std::string ports;
    for (std::size_t lane = 0; lane < options.size(); ++lane) {
        std::vector<std::string> arguments = options[lane];
        arguments.insert(arguments.end(), {"--flash-size", "4MB", "--mac",
                                           "24:0a:c4:00:01:0" + std::to_string(lane)});
        boards.push_back(std::make_unique<SimProcess>("vexlo-esp32-sim", arguments));
        ports += (ports.empty() ? "" : ":") + boards.back()->devicePath();
    }
    setenv(vexlo::serial::kExtraPortsVariable, ports.c_str(), 1);
    const fs::path image = folders.work() / "firmware.bin";
    std::string bytes(1u << 20, '\0');
    std::mt19937 random(6);
    for (char& byte : bytes)
        byte = static_cast<char>(random());  // incompressible: the paced lane writes for seconds
    const auto sound = vexlo::testing::bootableImage(
        bytes.size(), vexlo::testing::ImageBytes(bytes.begin(), bytes.end()));
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()),
               static_cast<std::streamsize>(sound.size()));
    // Lane 4's board passed with this image in an earlier window.
    vexlo::flashing::ProductionLogEntry earlier;
    earlier.ended = std::chrono::system_clock::now() - std::chrono::hours(3);
    earlier.started = earlier.ended - std::chrono::seconds(20);
    earlier.seconds = 20;
    earlier.lane = 4;
    earlier.mac = "24:0a:c4:00:01:03";
    earlier.result = "passed";
    earlier.imageMd5 = vexlo::flashing::fileMd5(image).value_or("");
    vexlo::flashing::ProductionLog(folders.work() / "production.csv").append(earlier);
    auto* window = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    window->prjPath->SetValue(wxString::FromUTF8(image.string()));
    press(window->button_refreshPort);
    for (std::size_t lane = 0; lane < boards.size(); ++lane) {
        vexlo::serial::selectPort(window->laneChoice(static_cast<int>(lane + 1)),
                                  boards[lane]->devicePath());
    }
    window->checkBox_auto->SetValue(true);
    QuestionRecorder questions;
    press(window->button_start);
    using vexlo::flashing::ESP_DL_FINISH;
    ASSERT_TRUE(pumpUntil(
        [&] {
            return window->laneState(1) == ESP_DL_FINISH &&
                   window->laneState(3) == vexlo::flashing::ESP_BURN_FAIL &&
                   window->laneState(4) == vexlo::flashing::ESP_LANE_ALREADY_PASSED &&
                   window->laneGauge(2)->GetValue() >= 30;
        },
        std::chrono::seconds(120)));
    savePicture(window, out / "zh_CN-production-automatic.png");
    press(window->button_start);  // Stop
    ASSERT_TRUE(pumpUntil([&] { return !window->automaticRunning(); }, std::chrono::seconds(120)));
    window->Destroy();
    pumpFor(std::chrono::milliseconds(200));
    unsetenv(vexlo::serial::kExtraPortsVariable);
}

// A board taken out at 60 % of its write (lane 1, red with the share written), and the window
// asked to close while lane 2 still writes: it stays and says which lane it waits for.
TEST(WindowGallery, ProductionWindowPulledBoardAndClosing) {
    const fs::path out = galleryFolder();
    TempAppFolders folders("en");
    const fs::path control = folders.work() / "control";
    std::vector<std::unique_ptr<SimProcess>> boards;
    boards.push_back(std::make_unique<SimProcess>(
        "vexlo-esp32-sim",
        std::vector<std::string>{"--flash-size", "4MB", "--control", control.string(), "--mac",
                                 "24:0a:c4:00:02:01"}));
    boards.push_back(std::make_unique<SimProcess>(
        "vexlo-esp32-sim",
        std::vector<std::string>{"--flash-size", "4MB", "--mac", "24:0a:c4:00:02:02"}));
    setenv(vexlo::serial::kExtraPortsVariable,
           (boards[0]->devicePath() + ":" + boards[1]->devicePath()).c_str(), 1);
    auto* window = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    const fs::path image = folders.work() / "firmware.bin";
    std::string bytes(1u << 20, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    const auto sound = vexlo::testing::bootableImage(
        bytes.size(), vexlo::testing::ImageBytes(bytes.begin(), bytes.end()));
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()),
               static_cast<std::streamsize>(sound.size()));
    window->prjPath->SetValue(wxString::FromUTF8(image.string()));
    press(window->button_refreshPort);
    vexlo::serial::selectPort(window->laneChoice(1), boards[0]->devicePath());
    vexlo::serial::selectPort(window->laneChoice(2), boards[1]->devicePath());
    window->laneChoice(3)->SetSelection(0);
    window->laneChoice(4)->SetSelection(0);
    window->checkBox_auto->SetValue(true);
    QuestionRecorder questions;
    press(window->button_start);
    ASSERT_TRUE(pumpUntil([&] { return window->laneGauge(1)->GetValue() >= 60; },
                          std::chrono::seconds(60)));
    std::ofstream(control, std::ios::app) << "out\n";
    ASSERT_TRUE(pumpUntil([&] { return window->laneState(1) == vexlo::flashing::ESP_DL_FAIL; },
                          std::chrono::seconds(30)));
    window->Close();  // lane 2 still writes: the window waits for it
    pumpFor(std::chrono::milliseconds(300));
    ASSERT_FALSE(window->closingFor().empty());
    savePicture(window, out / "zh_CN-production-pulled-and-closing.png");
    ASSERT_TRUE(pumpUntil([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(120)));
    unsetenv(vexlo::serial::kExtraPortsVariable);
}

// The production window on a 1366 x 768 screen (scripts/screenshots.sh runs this on one): all of
// it, lanes 3 and 4 and their counts included, on the screen without scrolling.
TEST(WindowGallery, ProductionWindowOnASmallScreen) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    if (screen.height > 800)
        GTEST_SKIP() << "wants a screen of 1366 x 768";
    const fs::path out = galleryFolder();
    TempAppFolders folders("en");
    MessageBoxRecorder messages;
    auto* window = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    EXPECT_LE(window->GetSize().y, screen.height);
    auto* content = dynamic_cast<wxScrolledWindow*>(window->mainPanel());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->CanScroll(wxVERTICAL)) << "nothing below the screen's edge";
    savePicture(window, out / "zh_CN-production-1366x768.png");
    std::string command =
        "import -window root '" + (out / "zh_CN-production-1366x768-screen.png").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    window->Destroy();
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

namespace {

void saveScreenRect(const wxRect& rect, const fs::path& file);

}  // namespace

// The firmware file dialog on a 1366 x 768 screen: within the screen, Open and Cancel in view.
TEST(WindowGallery, FileDialogOnASmallScreen) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    if (screen.height > 800)
        GTEST_SKIP() << "wants a screen of 1366 x 768";
    const fs::path out = galleryFolder();
    TempAppFolders folders("zh_CN");
    auto* flashing = new vexlo::flashing::ESPFrame();
    flashing->Show();
    pumpFor(std::chrono::milliseconds(200));
    wxRect shown;
    {
        wxFileDialog dialog(flashing, "Choose file", folders.work().string(), "",
                            "Firmware image (*.bin;*.hex)|*.bin;*.hex",
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        keepWithinScreen(dialog, flashing);
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            shown = nativeWindowRect(dialog);
            saveScreenRect(screen, out / "zh_CN-file-dialog-1366x768.png");
            dialog.EndModal(wxID_CANCEL);
        });
        timer.StartOnce(1500);
        dialog.ShowModal();
    }
    EXPECT_TRUE(screenAreaOf(flashing).Contains(shown))
        << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
    flashing->Destroy();
    pumpFor(std::chrono::milliseconds(200));
}

namespace {

void saveScreenRect(const wxRect& rect, const fs::path& file) {
    std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                          std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                          std::to_string(rect.y) + " '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

/// Shows each message box the windows raise for a moment, in the toolkit's generic message
/// dialog (the native one runs a loop of its own that a test cannot end), and pictures it under
/// the name given for it; messages without a name are only kept.
class MessagePictures {
  public:
    MessagePictures() {
        setMessageBoxHandler(
            [this](const wxString& text, const wxString& caption, wxWindow* parent) {
                texts_.push_back(text.utf8_string());
                if (next_.empty())
                    return;
                wxGenericMessageDialog dialog(parent, text, caption, wxOK);
                wxTimer timer;
                timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                    saveScreenRect(dialog.GetScreenRect(), next_);
                    dialog.EndModal(wxID_OK);
                });
                timer.StartOnce(600);
                dialog.ShowModal();
                next_.clear();
            });
    }
    void pictureNextAs(const fs::path& file) { next_ = file; }
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    MessageBoxRecorder restoresTheDefault_;
    fs::path next_;
    std::vector<std::string> texts_;
};

}  // namespace

// The parameter and WiFi windows as a new user meets them: values not read yet, a board without
// $28, an imported file with zero steps per mm, a port where nothing answers.
TEST(WindowGallery, ParameterAndWiFiWindowsFacingMissingAnswers) {
    const fs::path out = galleryFolder();
    for (const char* language : {"en", "zh_CN"}) {
        TempAppFolders folders(language);
        MessagePictures messages;
        const std::string prefix = std::string(language) + "-";
        SimProcess classic("vexlo-board-sim", {"--classic"});
        PtyPair silent;  // nothing answers on it
        const std::string ports = classic.devicePath() + ":" + silent.slavePath();
        setenv(vexlo::serial::kExtraPortsVariable, ports.c_str(), 1);

        auto* params = new vexlo::params::ParamConfigFrame(folders.work() / "backups");
        params->Show();
        messages.pictureNextAs(out / (prefix + "parameters-nothing-to-export-message.png"));
        press(params->button_export);
        savePicture(params, out / (prefix + "parameters-unknown.png"));

        vexlo::serial::selectPort(params->choice_Com1, classic.devicePath());
        press(params->button_status1);
        EXPECT_TRUE(pumpUntil([&] { return !params->isGettingConfig(); }));
        params->grid->MakeCellVisible(params->configdt.indexOf("$28"), 0);
        savePicture(params, out / (prefix + "parameters-not-on-this-board.png"));

        const fs::path zeros = folders.work() / "zeros.nc";
        std::ofstream(zeros) << "$100=0 (X-axis travel resolution)\n$101=80\n";
        {
            FileDialogScript dialogs({zeros.string()});
            messages.pictureNextAs(out / (prefix + "parameters-zero-refused-message.png"));
            press(params->button_inport);
        }
        params->grid->MakeCellVisible(params->configdt.indexOf("$102"), 0);
        savePicture(params, out / (prefix + "parameters-zero-refused.png"));
        params->Destroy();
        pumpFor(std::chrono::milliseconds(50));

        auto* wifi = new vexlo::wifi::WiFiFrame();
        vexlo::serial::selectPort(wifi->choice_Com1, silent.slavePath());
        wifi->Show();
        messages.pictureNextAs(out / (prefix + "wifi-no-answer-message.png"));
        press(wifi->button_status1);
        EXPECT_TRUE(pumpUntil(
            [&] { return wifi->boardAnswer() == vexlo::wifi::BoardProbe::State::Unanswered; },
            std::chrono::seconds(20)));
        savePicture(wifi, out / (prefix + "wifi-no-answer.png"));
        wifi->Destroy();
        pumpFor(std::chrono::milliseconds(50));
        unsetenv(vexlo::serial::kExtraPortsVariable);
        EXPECT_EQ(messages.texts().size(), 3u);
    }
}
