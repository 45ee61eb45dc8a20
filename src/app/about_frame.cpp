#include "app/about_frame.h"

#include "app/app_paths.h"
#include "app/browser.h"
#include "app/program_version.h"
#include "app/translate.h"

namespace vexlo::app {

namespace {

FrameLook aboutLook() {
    FrameLook look;
    look.title = "About";
    look.size = wxSize(615, 380);
    look.panelColour = wxColour("#1c1f28");
    look.fontGrowth = 3;
    look.background = "bg.bmp";
    return look;
}

}  // namespace

AboutFrame::AboutFrame() : ToolFrame(aboutLook()) {
    const wxColour white("#ffffff");
    wxString sentences = _("Vexlo Laser Tool为Pelvant开发在ESP32激光主板便捷使用。") + "\n\n" +
                         _("Vexlo ESP32 Download Tool用于烧写ESP32激光程序。") + "\n\n" +
                         _("Vexlo NC Tool用于识别文件大小，加快巡边时间，增加使用体验。") + "\n\n";
    const wxSize textSize = FromDIP(wxSize(520, 165));
    aboutText = new wxStaticText(canvas(), wxID_ANY, sentences, FromDIP(wxPoint(40, 42)), textSize);
    aboutText->SetForegroundColour(white);
    aboutText->Wrap(textSize.x);
    // The English sentences need more lines than the Chinese ones: a smaller font, rather than
    // text running into the link below.
    wxFont font = aboutText->GetFont();
    while (aboutText->GetBestSize().GetHeight() > textSize.y && font.GetPointSize() > 8) {
        font.SetPointSize(font.GetPointSize() - 1);
        aboutText->SetFont(font);
        aboutText->SetLabel(sentences);
        aboutText->Wrap(textSize.x);
    }
    aboutText->SetSize(textSize);

    // The address in the link text names the page that openLink opens: the manual that ships
    // in the resource folder.
    aboutText2 =
        new wxStaticText(canvas(), wxID_ANY, _("所有资料可参考docs/index.html"),
                         FromDIP(wxPoint(40, 205)), FromDIP(wxSize(520, 55)), wxBORDER_NONE);
    aboutText2->SetForegroundColour(white);
    aboutText2->SetCursor(wxCursor(wxCURSOR_HAND));
    aboutText2->Bind(wxEVT_LEFT_DOWN, &AboutFrame::openLink, this);

    versionText = new wxStaticText(
        canvas(), wxID_ANY, wxString::Format(_("版本 %s"), utf8(std::string(releaseVersion()))),
        FromDIP(wxPoint(40, 280)), FromDIP(wxSize(300, 30)));
    versionText->SetForegroundColour(white);

    button = new wxButton(canvas(), wxID_ANY, _("确认"), FromDIP(wxPoint(360, 270)),
                          FromDIP(wxSize(200, 45)), wxBORDER_NONE);
    button->SetBackgroundColour(wxColour("#1fbfc0"));
    button->SetForegroundColour(white);
    button->Bind(wxEVT_BUTTON, &AboutFrame::OnConfirm, this);

    finishConstruction("AboutFrame");
}

std::string AboutFrame::documentationAddress() {
    std::filesystem::path page = appPaths().resourceBasePath / "docs" / "index.html";
    std::string address = pathToUtf8(page.lexically_normal());
#ifdef _WIN32
    for (char& c : address) {
        if (c == '\\')
            c = '/';
    }
    return "file:///" + address;
#else
    return "file://" + address;
#endif
}

void AboutFrame::openLink(wxMouseEvent&) {
    if (!openInBrowser(documentationAddress())) {
        activateCatalog();
        showMessage(_("No web browser could be started. The documentation is here:") + "\n" +
                    wxString::FromUTF8(documentationAddress()));
    }
}

void AboutFrame::OnConfirm(wxCommandEvent&) {
    returnToLauncher();
}

}  // namespace vexlo::app
