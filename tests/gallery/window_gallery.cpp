// Saves a picture of every window in both languages, for review by eye:
//   window_gallery --gtest_filter=* (run by scripts/screenshots.sh with VEXLO_GALLERY_DIR set)
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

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

#include "app/about_frame.h"
#include "app/lan_frame.h"
#include "app/main_frame.h"
#include "app/message_box.h"
#include "app/tool_windows.h"
#include "esp32_test_images.h"
#include "flashing/esp_factory_frame.h"
#include "flashing/esp_frame.h"
#include "gcode/my_frame.h"
#include "gui_test_env.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "serial/serial_link_frame.h"
#include "sim_process.h"
#include "tool_registration.h"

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
            "vexlo-esp32-sim", std::vector<std::string>{"--flash-size", "4MB"}));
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

// The production window on a 1366 x 768 screen (scripts/screenshots.sh runs this on one): it
// fits the screen, and its content scrolls down to lanes 3 and 4.
TEST(WindowGallery, ProductionWindowOnASmallScreen) {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    if (screen.height > 800)
        GTEST_SKIP() << "wants a screen of 1366 x 768";
    const fs::path out = galleryFolder();
    TempAppFolders folders("en");
    MessageBoxRecorder messages;
    auto* window = new vexlo::flashing::ESPFactoryFrame(folders.work() / "production.csv");
    EXPECT_LE(window->GetSize().y, screen.height);
    savePicture(window, out / "zh_CN-production-1366x768-top.png");
    auto* content = dynamic_cast<wxScrolledWindow*>(window->mainPanel());
    ASSERT_NE(content, nullptr);
    content->Scroll(0, 10000);
    savePicture(window, out / "zh_CN-production-1366x768-bottom.png");
    std::string command =
        "import -window root '" + (out / "zh_CN-production-1366x768-screen.png").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    window->Destroy();
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}
