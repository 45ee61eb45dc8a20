#include "app/tool_frame.h"

#include <wx/bitmap.h>
#include <wx/display.h>
#include <wx/generic/statbmpg.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/app_paths.h"
#include "app/catalog.h"
#include "app/launcher.h"
#include "app/message_box.h"
#include "app/question_box.h"
#include "app/redirect_text.h"
#include "app/translate.h"

namespace vexlo::app {

namespace {

wxString missingFileMessage(const std::string& file) {
    return wxString::Format(_("The file \"%s\" is missing or cannot be read. Please reinstall "
                              "Vexlo Laser Tool."),
                            wxString::FromUTF8(file));
}

std::filesystem::path resourceFile(const std::string& name) {
    return appPaths().resourceBasePath / pathFromUtf8(name);
}

wxIcon loadIcon(const std::string& name) {
    std::filesystem::path file = resourceFile(name);
    wxLogNull quiet;
    wxIcon icon;
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) {
        icon.LoadFile(wxString::FromUTF8(pathToUtf8(file)), wxBITMAP_TYPE_ICO);
    }
    if (!icon.IsOk())
        throw ResourceError(missingFileMessage(pathToUtf8(file)).utf8_string());
    return icon;
}

wxBitmap loadBackground(const std::string& name) {
    std::optional<std::filesystem::path> file;
    try {
        file = getPath(name);
    } catch (const NotADirectory&) {
    }
    std::string shownName = pathToUtf8(appPaths().resourceBasePath / "images" / name);
    if (!file)
        throw ResourceError(missingFileMessage(shownName).utf8_string());
    wxLogNull quiet;
    wxBitmap bitmap(wxString::FromUTF8(pathToUtf8(*file)), wxBITMAP_TYPE_ANY);
    if (!bitmap.IsOk())
        throw ResourceError(missingFileMessage(shownName).utf8_string());
    return bitmap;
}

}  // namespace

ToolFrame::ToolFrame(const FrameLook& look) : look_(look) {
    // Resources are loaded before the native window exists, so that a missing one ends the
    // construction cleanly with a message naming it.
    activateCatalog();
    wxIcon icon = loadIcon(look.icon);
    wxBitmap background = look.background.empty() ? wxNullBitmap : loadBackground(look.background);

    Create(nullptr, wxID_ANY, look.title);
    SetIcon(icon);
    if (look.sizeIsClientArea) {
        fixClientSize();
        Bind(wxEVT_SIZE, &ToolFrame::keepClientArea, this);
    } else {
        SetSize(look.size);
        SetMinSize(look.size);
        SetMaxSize(look.size);
    }
    Centre(wxBOTH);
    if (look.close != FrameLook::Close::EndsProgram) {
        Bind(wxEVT_CLOSE_WINDOW, &ToolFrame::OnCloseWindow, this);
    }

    wxWindow* fontHolder = this;
    if (background.IsOk()) {
        // Scrolls only when the client area is smaller than the background (a small screen).
        scrolled_ = new wxScrolledWindow(this, wxID_ANY);
        mainPanel_ = scrolled_;
        mainPanel_->SetBackgroundColour(look.panelColour);
        fontHolder = mainPanel_;
        canvas_ = new wxGenericStaticBitmap(mainPanel_, wxID_ANY, background, wxPoint(0, 0),
                                            background.GetSize());
        scrolled_->SetVirtualSize(background.GetSize());
        scrolled_->SetScrollRate(10, 10);
    } else {
        SetBackgroundColour(look.panelColour);
        canvas_ = this;
    }
    wxFont font = fontHolder->GetFont();
    font.SetPointSize(font.GetPointSize() + look.fontGrowth);
    fontHolder->SetFont(font);

    fullSize_ = GetSize();
    const int display = wxDisplay::GetFromWindow(this);
    fitToArea(
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea());
}

void ToolFrame::fitToArea(const wxRect& area) {
    wxSize fitted(std::min(fullSize_.x, area.width), std::min(fullSize_.y, area.height));
    // Room for the scroll bar of the one direction that scrolls, so the other need not.
    if (fitted.y < fullSize_.y) {
        fitted.x =
            std::min(fullSize_.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this), area.width);
    } else if (fitted.x < fullSize_.x) {
        fitted.y =
            std::min(fullSize_.y + wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this), area.height);
    }
    // Scroll bars only where the content scrolls: GTK also complains about bars it is given no
    // room for while the window first takes its size.
    if (scrolled_ != nullptr) {
        const wxScrollbarVisibility bars =
            fitted == fullSize_ ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT;
        scrolled_->ShowScrollbars(bars, bars);
    }
    if (fitted == GetSize())
        return;
    if (fitted != fullSize_)
        clientCorrectionsLeft_ = 0;  // the screen sets the size now, not the client area
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetSize(fitted);
    SetMinSize(fitted);
    SetMaxSize(fitted);
    Centre(wxBOTH);
}

ToolFrame::~ToolFrame() {
    life_.end();
}

void ToolFrame::activateCatalog() {
    languagename_ = getLanguage(look_.languageRule);
    vexlo::app::activateCatalog(languagename_);
}

void ToolFrame::fixClientSize() {
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetClientSize(look_.size);
    SetMinClientSize(look_.size);
    SetMaxClientSize(look_.size);
}

void ToolFrame::keepClientArea(wxSizeEvent& event) {
    event.Skip();
    // Before the first show wxGTK keeps the outer size when it learns the decorations' size.
    if (GetClientSize() == look_.size || IsIconized() || IsMaximized() || IsFullScreen() ||
        clientCorrectionsLeft_ == 0) {
        return;
    }
    --clientCorrectionsLeft_;
    CallAfter([this] {
        if (GetClientSize() != look_.size)
            fixClientSize();
    });
}

void ToolFrame::showMessage(const wxString& text) const {
    showMessageBox(text, GetTitle(), const_cast<ToolFrame*>(this));
}

void ToolFrame::finishConstruction(const wxString& windowName) {
    SetName(windowName);
    installOutputSink(std::make_shared<RedirectText>(*this));
}

void ToolFrame::OnCloseWindow(wxCloseEvent&) {
    if (look_.close == FrameLook::Close::ReturnsToLauncher) {
        returnToLauncher();
    } else {
        destroyWindow();
    }
}

bool ToolFrame::mayCloseWhileBusy(wxCloseEvent& event, bool busy, const wxString& question) {
    if (!busy || !event.CanVeto() || askYesNo(question, GetTitle(), this))
        return true;
    event.Veto();
    return false;
}

void ToolFrame::returnToLauncher() {
    showNewLauncher();
    destroyWindow();
}

void ToolFrame::destroyWindow() {
    life_.end();
    Destroy();
}

}  // namespace vexlo::app
