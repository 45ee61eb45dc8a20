#pragma once

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/gui_post.h"
#include "app/language_file.h"

namespace vexlo::app {

/// @brief A resource file the window needs is missing or unreadable; the message names it.
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// @brief The common look of a window. Sizes and positions in a window's code are logical
/// pixels, as at 100 % scale; the window turns them into its display's pixels (FromDIP).
struct FrameLook {
    wxString title;
    std::string icon = "vexlotool.ico";  ///< in the resource folder itself, all its sizes
    wxSize size;                         ///< logical pixels
    /// The size is the client area's, as the background is drawn to it; a window manager's
    /// decorations come on top. Otherwise it is the outer size.
    bool sizeIsClientArea = false;
    wxColour panelColour;
    int fontGrowth = 3;
    /// Picture in "images" (with its 2x version, see loadPicture); empty: no panel, no bitmap
    /// (sizer windows).
    std::string background;
    LanguageRule languageRule = LanguageRule::Common;
    enum class Close {
        ReturnsToLauncher,  ///< title-bar close builds a fresh launcher, then destroys the window
        DestroyOnly,        ///< title-bar close destroys the window alone
        EndsProgram,        ///< no close handler: the launcher's close ends the program
    } close = Close::ReturnsToLauncher;
};

/// @brief Base of every window: builds the common look in the common order, activates the
/// message catalog, owns the window's life token, and installs the output sink when done.
///
/// Derived constructors create their controls on canvas() and end with finishConstruction().
/// Throws ResourceError when the icon or the background is missing or unreadable.
///
/// Every fixed position and size is given in logical pixels and scaled by the window's DPI:
/// the window's own size and background here, each control where it is made (FromDIP, or the
/// control helpers that do it). When the window moves to a display of another scale, the
/// controls on the background keep their logical places and sizes, the window its logical size.
class ToolFrame : public wxFrame {
  public:
    explicit ToolFrame(const FrameLook& look);
    ~ToolFrame() override;

    /// @brief The parent of the controls: the background bitmap, or the frame for sizer windows.
    wxWindow* canvas() const { return canvas_; }
    wxPanel* mainPanel() const { return mainPanel_; }

    /// @brief Reads the language again and makes its catalog active; stores it in languagename.
    void activateCatalog();
    const std::string& languagename() const { return languagename_; }

    /// @brief A token that says whether this window still exists (for posted calls).
    std::weak_ptr<void> lifeToken() const { return life_.token(); }
    /// @brief Posts fn to the GUI thread; dropped if this window is gone by then.
    template <class Fn>
    void post(Fn&& fn) const {
        postToGui(lifeToken(), std::forward<Fn>(fn));
    }

    /// @brief The console the output sink appends to ("ESPFrame", "WiFiFrame"), or nullptr.
    virtual wxTextCtrl* consoleCtrl() { return nullptr; }
    /// @brief The production window's lane routing, called on the writing thread.
    virtual std::function<void(const std::string&)> laneRouting() { return {}; }
    /// @brief Called on the GUI thread with each text just appended to consoleCtrl().
    virtual void consoleAppended(const std::string& /*text*/) {}

    /// @brief Makes the window fit the area (a display's client area): a window larger than it
    /// shrinks to it and its content scrolls; one that fits keeps its fixed size.
    void fitToArea(const wxRect& area);

    /// @brief The window's fixed size in logical pixels (the client area's where the look says
    /// so).
    wxSize logicalSize() const { return look_.size; }
    /// @brief Gives the window another fixed size (logical pixels), kept at any scale.
    void setLogicalSize(const wxSize& size);

    /// @brief Shows a modal message box with the window's caption and an OK button.
    void showMessage(const wxString& text) const;

  protected:
    /// @brief Sets the window name the output sink routes by and installs a sink bound to this
    /// window as the process's standard output.
    void finishConstruction(const wxString& windowName);

    /// @brief Title-bar close: by default return to a fresh launcher.
    virtual void OnCloseWindow(wxCloseEvent& event);
    /// @brief For a close while work runs: asks `question` (No the default) and vetoes the close
    /// unless the user says Yes. True when the window may close.
    bool mayCloseWhileBusy(wxCloseEvent& event, bool busy, const wxString& question);
    /// @brief Builds and shows a new launcher (if this window returns to it), then destroys this
    /// window.
    void returnToLauncher();
    /// @brief Destroys the window; posted calls that reach it later are dropped.
    void destroyWindow();

  private:
    /// @brief Makes the client area the look's size, and the only size the window takes.
    void fixClientSize();
    /// @brief Sets the client area back when the window manager's decorations, known only once
    /// the window is shown, were taken from it.
    void keepClientArea(wxSizeEvent& event);
    /// @brief Takes the window's fixed size (pixelSize_) as its size.
    void applyFixedSize();
    /// @brief The client area of the display the window is on.
    wxRect displayArea() const;
    /// @brief The window moved to a display of another scale: the controls on the background
    /// and the window itself keep their logical places and sizes. Sizer windows are laid out
    /// by the toolkit.
    void onDpiChanged(wxDPIChangedEvent& event);

    FrameLook look_;
    std::string languagename_;
    wxPanel* mainPanel_ = nullptr;
    wxWindow* canvas_ = nullptr;
    wxScrolledWindow* scrolled_ = nullptr;  ///< the main panel when there is a background
    wxSize fullSize_;           ///< the window's fixed size where the screen has room for it
    wxSize pixelSize_;          ///< look_.size in the display's pixels
    wxSize logicalBackground_;  ///< the background's size in logical pixels
    WindowLife life_;
    int clientCorrectionsLeft_ = 5;  // a window manager that refuses the size is not fought on
};

}  // namespace vexlo::app
