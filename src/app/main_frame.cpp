#include "app/main_frame.h"

#include "app/about_frame.h"
#include "app/lan_frame.h"
#include "app/launcher.h"
#include "app/message_box.h"
#include "app/tool_windows.h"
#include "app/translate.h"

namespace vexlo::app {

namespace {

FrameLook launcherLook() {
    FrameLook look;
    look.title = "Vexlo Laser Tool V1.1.2";
    look.size = wxSize(615, 380);
    look.panelColour = wxColour("#1c1f28");
    look.fontGrowth = 3;
    look.background = "bg.bmp";
    look.languageRule = LanguageRule::Launcher;
    look.close = FrameLook::Close::EndsProgram;
    return look;
}

}  // namespace

MainFrame::MainFrame() : ToolFrame(launcherLook()) {
    auto makeButton = [this](const wxString& label, wxPoint position, wxSize size,
                             void (MainFrame::*handler)(wxCommandEvent&)) {
        auto* button = new wxButton(canvas(), wxID_ANY, label, FromDIP(position), FromDIP(size),
                                    wxBORDER_NONE);
        button->SetBackgroundColour(wxColour("#1fbfc0"));
        button->SetForegroundColour(wxColour("#ffffff"));
        button->Bind(wxEVT_BUTTON, handler, this);
        return button;
    };
    button1 = makeButton(_("Vexlo ESP32 Download Tool"), {150, 40}, {300, 40},
                         &MainFrame::ChangeESPPanel);
    button2 = makeButton(_("Vexlo NC Tool"), {150, 100}, {300, 40}, &MainFrame::ChangeNCPanel);
    button5 = makeButton(_("WiFi Configuration Tool"), {150, 160}, {300, 40},
                         &MainFrame::ChangeWiFiPanel);
    button6 = makeButton(_("Parameter Configuration"), {150, 220}, {300, 40},
                         &MainFrame::ChangeParamPanel);
    button3 = makeButton(_("语言"), {170, 280}, {110, 40}, &MainFrame::ChangeLanPanel);
    button4 = makeButton(_("关于"), {320, 280}, {110, 40}, &MainFrame::ChangeAboutPanel);
    finishConstruction("MainFrame");
}

void MainFrame::ChangeESPPanel(wxCommandEvent&) {
    switchTo([] { return buildTool(Tool::Flashing); });
}
void MainFrame::ChangeNCPanel(wxCommandEvent&) {
    switchTo([] { return buildTool(Tool::Bounds); });
}
void MainFrame::ChangeWiFiPanel(wxCommandEvent&) {
    switchTo([] { return buildTool(Tool::WiFi); });
}
void MainFrame::ChangeParamPanel(wxCommandEvent&) {
    switchTo([] { return buildTool(Tool::Parameters); });
}
void MainFrame::ChangeLanPanel(wxCommandEvent&) {
    switchTo([] { return new LanFrame(); });
}
void MainFrame::ChangeAboutPanel(wxCommandEvent&) {
    switchTo([] { return new AboutFrame(); });
}

void MainFrame::switchTo(const std::function<wxFrame*()>& build) {
    wxFrame* window = nullptr;
    try {
        window = build();
    } catch (const std::exception& error) {
        activateCatalog();
        showMessage(wxString::FromUTF8(error.what()));
        return;
    }
    if (window == nullptr) {
        activateCatalog();
        showMessage(_("This tool is not in this build yet."));
        return;
    }
    window->Show();
    destroyWindow();
}

bool showNewLauncher() {
    try {
        auto* launcher = new MainFrame();
        launcher->Show();
        return true;
    } catch (const std::exception& error) {
        showMessageBox(wxString::FromUTF8(error.what()), "Vexlo Laser Tool", nullptr);
        return false;
    }
}

}  // namespace vexlo::app
