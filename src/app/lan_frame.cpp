#include "app/lan_frame.h"

#include "app/app_paths.h"
#include "app/language_file.h"
#include "app/translate.h"

namespace vexlo::app {

namespace {

const wxColour kAccent("#1fbfc0");
const wxColour kWhite("#ffffff");
// The language not chosen recedes into the window's dark panel.
const wxColour kUnchosenBack("#2c313c");
const wxColour kUnchosenText("#9aa0aa");

FrameLook languageLook() {
    FrameLook look;
    look.title = "Language";
    look.size = wxSize(615, 380);
    look.panelColour = wxColour("#1c1f28");
    look.fontGrowth = 3;
    look.background = "bg.bmp";
    return look;
}

void paint(wxButton* button, bool selected) {
    button->SetBackgroundColour(selected ? kAccent : kUnchosenBack);
    button->SetForegroundColour(selected ? kWhite : kUnchosenText);
    button->Refresh();
}

/// A language button: the chosen one is marked with a tick and bold type.
void showChoice(wxButton* button, const wxString& name, bool chosen) {
    paint(button, chosen);
    button->SetLabel(chosen ? wxString::FromUTF8("\u2714 ") + name : name);
    wxFont font = button->GetFont();
    font.SetWeight(chosen ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    button->SetFont(font);
}

}  // namespace

LanFrame::LanFrame() : ToolFrame(languageLook()) {
    auto makeButton = [this](const wxString& label, wxPoint position,
                             void (LanFrame::*handler)(wxCommandEvent&)) {
        auto* made = new wxButton(canvas(), wxID_ANY, label, FromDIP(position),
                                  FromDIP(wxSize(240, 45)), wxBORDER_NONE);
        paint(made, true);
        made->Bind(wxEVT_BUTTON, handler, this);
        return made;
    };
    button = makeButton(utf8("中文"), {40, 42}, &LanFrame::OnChinese);
    button2 = makeButton("English", {320, 42}, &LanFrame::OnEnglish);
    button3 = makeButton(_("确认"), {320, 270}, &LanFrame::OnConfirm);

    selectLan_ = getLanguage(LanguageRule::Common);
    changeBtn();
    finishConstruction("AboutFrame");
}

void LanFrame::OnChinese(wxCommandEvent&) {
    selectLan_ = kLanguageChinese;
    changeBtn();
}

void LanFrame::OnEnglish(wxCommandEvent&) {
    selectLan_ = kLanguageEnglish;
    changeBtn();
}

void LanFrame::changeBtn() {
    bool chinese = selectLan_ == kLanguageChinese;
    showChoice(button, utf8("中文"), chinese);
    showChoice(button2, "English", !chinese);
}

void LanFrame::changelanguage() {
    if (storeLanguage(selectLan_))
        return;
    if (appPaths().installed) {
        showMessage(wxString::Format(
            _("The language could not be stored: your configuration folder (%s) cannot be "
              "written. The program keeps its current language."),
            utf8(pathToUtf8(appPaths().userConfigPath))));
    } else {
        showMessage(
            _("The language could not be stored (neither the program's folder nor your "
              "configuration folder can be written). The program keeps its current language."));
    }
}

void LanFrame::OnConfirm(wxCommandEvent&) {
    closeWindow();
}

void LanFrame::OnCloseWindow(wxCloseEvent&) {
    closeWindow();
}

void LanFrame::closeWindow() {
    changelanguage();
    returnToLauncher();
}

}  // namespace vexlo::app
