#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>

#include "app/about_frame.h"
#include "app/browser.h"
#include "app/lan_frame.h"
#include "app/launcher.h"
#include "app/main_frame.h"
#include "app/program_version.h"
#include "app/tool_windows.h"
#include "app/translate.h"
#include "gui_test_env.h"

using namespace vexlo::app;
using namespace vexlo::testing;
namespace fs = std::filesystem;

namespace {

/// The top-level windows that are alive (not waiting for deletion).
std::vector<wxWindow*> liveWindows() {
    std::vector<wxWindow*> live;
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsBeingDeleted() && !wxPendingDelete.Member(window))
            live.push_back(window);
    }
    return live;
}

template <class Frame>
Frame* theOnly() {
    std::vector<wxWindow*> live = liveWindows();
    if (live.size() != 1)
        return nullptr;
    return dynamic_cast<Frame*>(live.front());
}

void closeByTitleBar(wxWindow* window) {
    window->Close();
}

/// A tool window for the switching tests.
class FakeTool : public ToolFrame {
  public:
    FakeTool() : ToolFrame(look()) { finishConstruction("MyFrame"); }
    static FrameLook look() {
        FrameLook look;
        look.title = "Fake";
        look.size = wxSize(615, 380);
        look.panelColour = wxColour("#1c1f28");
        look.background = "bg.bmp";
        return look;
    }
};

class LauncherTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpFor(std::chrono::milliseconds(20));
        registerTool(Tool::Bounds, nullptr);
    }
};

}  // namespace

TEST_F(LauncherTest, ShowsSixButtonsInTheStoredLanguage) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        TempAppFolders folders(language);
        ASSERT_TRUE(showNewLauncher());
        auto* launcher = theOnly<MainFrame>();
        ASSERT_NE(launcher, nullptr);
        EXPECT_EQ(launcher->GetTitle(), "Vexlo Laser Tool V1.1.2");
        EXPECT_EQ(launcher->GetName(), "MainFrame");
        EXPECT_EQ(launcher->GetSize(), wxSize(615, 380));
        bool english = std::string(language) == "en";
        EXPECT_EQ(launcher->button3->GetLabel().utf8_string(), english ? "Language" : "语言");
        EXPECT_EQ(launcher->button4->GetLabel().utf8_string(), english ? "About" : "关于");
        EXPECT_EQ(launcher->button6->GetLabel().utf8_string(),
                  english ? "Parameter Configuration" : "参数配置");
        launcher->Destroy();
        pumpFor(std::chrono::milliseconds(20));
    }
}

TEST_F(LauncherTest, SwitchesToOneWindowAtATimeAndBack) {
    TempAppFolders folders("en");
    registerTool(Tool::Bounds, [] { return new FakeTool(); });
    ASSERT_TRUE(showNewLauncher());
    auto* launcher = theOnly<MainFrame>();
    ASSERT_NE(launcher, nullptr);

    press(launcher->button2);
    pumpFor(std::chrono::milliseconds(50));
    auto* tool = theOnly<FakeTool>();
    ASSERT_NE(tool, nullptr) << "the launcher is gone and the tool window is the only window";
    EXPECT_TRUE(tool->IsShown());

    closeByTitleBar(tool);
    pumpFor(std::chrono::milliseconds(50));
    auto* fresh = theOnly<MainFrame>();
    ASSERT_NE(fresh, nullptr) << "closing a tool window brings a fresh launcher";
    EXPECT_TRUE(fresh->IsShown());

    press(fresh->button4);
    pumpFor(std::chrono::milliseconds(50));
    auto* about = theOnly<AboutFrame>();
    ASSERT_NE(about, nullptr);
    press(about->button);
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_NE(theOnly<MainFrame>(), nullptr);
}

TEST_F(LauncherTest, ToolNotInThisBuildAnswersWithAMessage) {
    TempAppFolders folders("en");
    ASSERT_TRUE(showNewLauncher());
    auto* launcher = theOnly<MainFrame>();
    ASSERT_NE(launcher, nullptr);
    MessageBoxRecorder messages;
    press(launcher->button2);
    pumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText(), "This tool is not in this build yet.");
    EXPECT_EQ(messages.messages()[0].caption, "Vexlo Laser Tool V1.1.2");
    EXPECT_EQ(theOnly<MainFrame>(), launcher);
}

TEST_F(LauncherTest, LanguageChangeShowsInTheNextLauncher) {
    TempAppFolders folders("en");
    ASSERT_TRUE(showNewLauncher());
    press(theOnly<MainFrame>()->button3);
    pumpFor(std::chrono::milliseconds(50));
    auto* languages = theOnly<LanFrame>();
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->GetName(), "AboutFrame");
    EXPECT_EQ(languages->selectLan(), "en");
    // The chosen language stands out (teal, ticked, bold); the other recedes into the panel.
    EXPECT_EQ(languages->button2->GetBackgroundColour(), wxColour("#1fbfc0"));
    EXPECT_EQ(languages->button2->GetLabel().utf8_string(), "\u2714 English");
    EXPECT_EQ(languages->button->GetBackgroundColour(), wxColour("#2c313c"));
    EXPECT_EQ(languages->button->GetLabel().utf8_string(), "中文");

    press(languages->button);
    EXPECT_EQ(languages->button->GetBackgroundColour(), wxColour("#1fbfc0"));
    EXPECT_EQ(languages->button->GetLabel().utf8_string(), "\u2714 中文");
    EXPECT_EQ(languages->button->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(languages->button2->GetBackgroundColour(), wxColour("#2c313c"));
    EXPECT_EQ(languages->button2->GetForegroundColour(), wxColour("#9aa0aa"));
    EXPECT_EQ(languages->button2->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    closeByTitleBar(languages);
    pumpFor(std::chrono::milliseconds(50));

    std::ifstream stored(folders.resources() / "l.l", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "zh_CN");
    auto* launcher = theOnly<MainFrame>();
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->button3->GetLabel().utf8_string(), "语言");
    EXPECT_EQ(launcher->button1->GetLabel().utf8_string(), "Vexlo ESP32 Download Tool");
}

TEST_F(LauncherTest, UnwritableLanguageFileIsToldAndTheLauncherComesBack) {
    TempAppFolders folders(nullptr);
    // A folder in the language file's place cannot be read or written as a file.
    fs::create_directory(folders.resources() / "l.l");
    ASSERT_TRUE(showNewLauncher());
    press(theOnly<MainFrame>()->button3);
    pumpFor(std::chrono::milliseconds(50));
    auto* languages = theOnly<LanFrame>();
    ASSERT_NE(languages, nullptr);
    press(languages->button);
    MessageBoxRecorder messages;
    press(languages->button3);
    pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.lastText().find("could not be stored"), std::string::npos);
    EXPECT_NE(theOnly<MainFrame>(), nullptr);
}

TEST_F(LauncherTest, MissingBackgroundIsNamedAndTheLauncherStays) {
    TempAppFolders folders("en");
    ASSERT_TRUE(showNewLauncher());
    auto* launcher = theOnly<MainFrame>();
    ASSERT_NE(launcher, nullptr);
    fs::remove(folders.resources() / "images");
    fs::create_directory(folders.resources() / "images");

    MessageBoxRecorder messages;
    press(launcher->button4);
    pumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.lastText().find("bg.bmp"), std::string::npos) << messages.lastText();
    EXPECT_EQ(theOnly<MainFrame>(), launcher);
}

TEST_F(LauncherTest, AboutLinkOpensTheBundledManualOnEveryPress) {
    TempAppFolders folders("en");
    std::vector<std::string> opened;
    setBrowserOpener([&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    ASSERT_TRUE(showNewLauncher());
    press(theOnly<MainFrame>()->button4);
    pumpFor(std::chrono::milliseconds(50));
    auto* about = theOnly<AboutFrame>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->aboutText2->GetLabel().utf8_string(),
              "All documentation is found at docs/index.html");
    EXPECT_EQ(about->versionText->GetLabel().utf8_string(),
              "Version " + std::string(vexlo::app::releaseVersion()));

    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(about->aboutText2);
    about->aboutText2->GetEventHandler()->ProcessEvent(click);
    about->aboutText2->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "file://" + (folders.resources() / "docs" / "index.html").string());
    EXPECT_TRUE(fs::exists(folders.resources() / "docs" / "index.html"));
    setBrowserOpener(nullptr);
}

TEST_F(LauncherTest, AboutLinkClickedWithTheMouseReachesTheOpener) {
    TempAppFolders folders("zh_CN");
    int opened = 0;
    setBrowserOpener([&opened](const std::string&) {
        ++opened;
        return true;
    });
    ASSERT_TRUE(showNewLauncher());
    press(theOnly<MainFrame>()->button4);
    pumpFor(std::chrono::milliseconds(50));
    auto* about = theOnly<AboutFrame>();
    ASSERT_NE(about, nullptr);
    about->Raise();
    pumpFor(std::chrono::milliseconds(100));

    wxUIActionSimulator mouse;
    wxPoint text = about->aboutText2->GetScreenRect().GetPosition() + wxPoint(10, 8);
    mouse.MouseMove(text);
    mouse.MouseClick();
    EXPECT_TRUE(pumpUntil([&] { return opened == 1; }, std::chrono::seconds(3)));
    wxPoint elsewhere = about->aboutText->GetScreenRect().GetPosition() + wxPoint(10, 8);
    mouse.MouseMove(elsewhere);
    mouse.MouseClick();
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(opened, 1) << "a press elsewhere opens nothing";
    setBrowserOpener(nullptr);
}
