// Saves a picture of every window in both languages, for review by eye:
//   window_gallery --gtest_filter=* (run by scripts/screenshots.sh with VEXLO_GALLERY_DIR set)
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/about_frame.h"
#include "app/lan_frame.h"
#include "app/main_frame.h"
#include "app/message_box.h"
#include "app/tool_windows.h"
#include "gui_test_env.h"
#include "tool_registration.h"

using namespace vexlo::app;
using namespace vexlo::testing;
namespace fs = std::filesystem;

namespace {

void savePicture(wxFrame* window, const fs::path& file) {
    window->Show();
    window->Raise();
    pumpFor(std::chrono::milliseconds(400));
    wxRect rect = window->GetScreenRect();
    std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                          std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                          std::to_string(rect.y) + " '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

TEST(WindowGallery, EveryWindowInBothLanguages) {
    const char* folder = std::getenv("VEXLO_GALLERY_DIR");
    fs::path out = folder != nullptr ? folder : "screenshots";
    fs::create_directories(out);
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
