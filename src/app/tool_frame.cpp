/*
 * Builds the common window: loads its resources, creates the frame at a fixed size, prepares the
 * canvas for the controls and fits the result to the display. Three sizes depend on each other:
 * the logical one in the look, the same in display pixels, and the full outer size measured once
 * that is applied. A new scale or logical size renews them in this order, while fitting to the
 * screen reads the full size without changing it, so a shrunken window can grow back. Closing ends
 * the life token before destruction, which drops calls still posted to the window.
 */
#include "app/tool_frame.h"

#include <wx/display.h>
#include <wx/generic/statbmpg.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "app/app_paths.h"
#include "app/catalog.h"
#include "app/launcher.h"
#include "app/message_box.h"
#include "app/picture_bundle.h"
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

// Every size the icon file holds, so that the title bar and the task bar take the one that fits
// the display's scale.
wxIconBundle loadIcons(const std::string& name) {
    std::filesystem::path file = resourceFile(name);
    wxLogNull quiet;
    wxIconBundle icons;
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error))
        icons.AddIcon(wxString::FromUTF8(pathToUtf8(file)), wxBITMAP_TYPE_ICO);
    // A missing file and an unreadable one both leave the bundle empty, so one test covers the
    // two.
    if (!icons.IsOk())
        throw ResourceError(missingFileMessage(pathToUtf8(file)).utf8_string());
    return icons;
}

// wxDefaultCoord means "not set" and must stay as it is. Other values are rounded: 25 from 96 to
// 144 DPI is 37.5, hence 38.
int rescaled(int value, int from, int to) {
    return value == wxDefaultCoord
               ? value
               : static_cast<int>(std::lround(static_cast<double>(value) * to / from));
}

wxSize rescaled(const wxSize& size, const wxSize& from, const wxSize& to) {
    return wxSize(rescaled(size.x, from.x, to.x), rescaled(size.y, from.y, to.y));
}

wxRect rescaled(const wxRect& rect, const wxSize& from, const wxSize& to) {
    const wxSize at = rescaled(wxSize(rect.x, rect.y), from, to);
    return wxRect(wxPoint(at.x, at.y), rescaled(rect.GetSize(), from, to));
}

}  // namespace

ToolFrame::ToolFrame(const FrameLook& look) : look_(look) {
    // Resources are loaded before the native window exists, so that a missing one ends the
    // construction cleanly with a message naming it.
    activateCatalog();
    wxIconBundle icons = loadIcons(look.icon);
    wxBitmapBundle background =
        look.background.empty() ? wxBitmapBundle() : loadPicture(look.background);

    Create(nullptr, wxID_ANY, look.title);
    SetIcons(icons);
    // Converted only after Create, because FromDIP takes the scale from the window.
    pixelSize_ = FromDIP(look.size);
    if (look.sizeIsClientArea) {
        fixClientSize();
        Bind(wxEVT_SIZE, &ToolFrame::keepClientArea, this);
    } else {
        SetSize(pixelSize_);
        SetMinSize(pixelSize_);
        SetMaxSize(pixelSize_);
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
        logicalBackground_ = background.GetDefaultSize();
        canvas_ = new wxGenericStaticBitmap(mainPanel_, wxID_ANY, background, wxPoint(0, 0),
                                            FromDIP(logicalBackground_));
        scrolled_->SetVirtualSize(canvas_->GetSize());
        scrolled_->SetScrollRate(FromDIP(10), FromDIP(10));
    } else {
        SetBackgroundColour(look.panelColour);
        canvas_ = this;
    }
    wxFont font = fontHolder->GetFont();
    // The growth is relative to the toolkit's own font: 9 points with a growth of 3 become 12.
    font.SetPointSize(font.GetPointSize() + look.fontGrowth);
    fontHolder->SetFont(font);

    // Measured before fitToArea may shrink the window, since the fit compares against the
    // unshrunken size.
    fullSize_ = GetSize();
    fitToArea(displayArea());
    Bind(wxEVT_DPI_CHANGED, &ToolFrame::onDpiChanged, this);
}

wxRect ToolFrame::displayArea() const {
    const int display = wxDisplay::GetFromWindow(this);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

void ToolFrame::setLogicalSize(const wxSize& size) {
    look_.size = size;
    pixelSize_ = FromDIP(size);
    applyFixedSize();
}

void ToolFrame::applyFixedSize() {
    if (look_.sizeIsClientArea) {
        fixClientSize();
    } else {
        // Both limits first: the window keeps a fixed size either way.
        SetMinSize(wxDefaultSize);
        SetMaxSize(wxDefaultSize);
        SetSize(pixelSize_);
        SetMinSize(pixelSize_);
        SetMaxSize(pixelSize_);
    }
    fullSize_ = GetSize();
}

void ToolFrame::onDpiChanged(wxDPIChangedEvent& event) {
    if (scrolled_ == nullptr) {
        event.Skip();  // a sizer window: the toolkit scales its sizers and sizes it
        return;
    }
    const wxSize from = event.GetOldDPI();
    const wxSize to = event.GetNewDPI();
    // Child positions in a scrolled window count from the visible corner, so a scroll offset left
    // in place would be scaled as part of the layout.
    scrolled_->Scroll(0, 0);
    // No logical rectangles are stored for the controls, so they are scaled from where they stand:
    // 30 pixels at 96 DPI become 45 at 144.
    for (wxWindow* control : canvas_->GetChildren())
        control->SetSize(rescaled(control->GetRect(), from, to));
    for (wxWindow* child : mainPanel_->GetChildren()) {
        if (child != canvas_)
            child->SetSize(rescaled(child->GetRect(), from, to));
    }
    // The background and the window are computed from their logical sizes instead, so rounding
    // does not add up over repeated moves between displays.
    const wxSize standard = wxDisplay::GetStdPPI();
    canvas_->SetSize(wxRect(wxPoint(0, 0), rescaled(logicalBackground_, standard, to)));
    scrolled_->SetVirtualSize(canvas_->GetSize());
    scrolled_->SetScrollRate(rescaled(10, standard.x, to.x), rescaled(10, standard.y, to.y));
    pixelSize_ = rescaled(look_.size, standard, to);
    applyFixedSize();
    fitToArea(displayArea());
    Refresh();
}

void ToolFrame::fitToArea(const wxRect& area) {
    wxSize fitted(std::min(fullSize_.x, area.width), std::min(fullSize_.y, area.height));
    // Room for the scroll bar of the one direction that scrolls, so the other need not.
    if (fitted.y < fullSize_.y) {
        // A full size of 800 x 900 in an area of 1920 x 860 gets height 860 and, with a bar 17
        // pixels wide, width 817. If the width is short too, it stays at the area's.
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
    // Returning here also spares a window that already has the right size from being centred
    // again.
    if (fitted == GetSize())
        return;
    if (fitted != fullSize_)
        clientCorrectionsLeft_ = 0;  // the screen sets the size now, not the client area
    // The old limits pin the window to its earlier size, so they are lifted before the new size is
    // set and then closed around it.
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetSize(fitted);
    SetMinSize(fitted);
    SetMaxSize(fitted);
    Centre(wxBOTH);
}

ToolFrame::~ToolFrame() {
    // Covers windows deleted without destroyWindow; after destroyWindow this is a second call of
    // end().
    life_.end();
}

void ToolFrame::activateCatalog() {
    languagename_ = getLanguage(look_.languageRule);
    // Qualified because the member of the same name hides the free function.
    vexlo::app::activateCatalog(languagename_);
}

void ToolFrame::fixClientSize() {
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetClientSize(pixelSize_);
    SetMinClientSize(pixelSize_);
    SetMaxClientSize(pixelSize_);
}

void ToolFrame::keepClientArea(wxSizeEvent& event) {
    event.Skip();
    // Before the first show wxGTK keeps the outer size when it learns the decorations' size.
    if (GetClientSize() == pixelSize_ || IsIconized() || IsMaximized() || IsFullScreen() ||
        clientCorrectionsLeft_ == 0) {
        return;
    }
    // Each scheduled correction uses up one try, so size events caused by fixClientSize cannot
    // keep the cycle going.
    --clientCorrectionsLeft_;
    // Deferred until this size event has been handled; the size is tested again because an earlier
    // queued correction may have restored it.
    CallAfter([this] {
        if (GetClientSize() != pixelSize_)
            fixClientSize();
    });
}

void ToolFrame::showMessage(const wxString& text) const {
    showMessageBox(text, GetTitle(), const_cast<ToolFrame*>(this));
}

void ToolFrame::finishConstruction(const wxString& windowName) {
    // The name must be set first: RedirectText copies it when constructed, along with the console
    // and lane routing, so a derived constructor has to have those ready before it calls this.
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
    // The question appears only when work runs and the close can be refused; a forced close, such
    // as Close(true), passes without asking.
    if (!busy || !event.CanVeto() || askYesNo(question, GetTitle(), this))
        return true;
    event.Veto();
    return false;
}

void ToolFrame::returnToLauncher() {
    // The launcher comes first so that the program is not left without a top-level window, which
    // by default makes wx end its main loop.
    showNewLauncher();
    destroyWindow();
}

void ToolFrame::destroyWindow() {
    // Destroy may put off a frame's deletion until idle time, so the token ends first and calls
    // arriving in between are dropped.
    life_.end();
    Destroy();
}

}  // namespace vexlo::app
