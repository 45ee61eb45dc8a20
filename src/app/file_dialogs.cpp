#include "app/file_dialogs.h"

#include <wx/display.h>
#include <wx/filedlg.h>

#include <algorithm>

#include "app/native_window_rect.h"

namespace vexlo::app {

namespace {

FileDialogHandler& handler() {
    static FileDialogHandler current;
    return current;
}

}  // namespace

void setFileDialogHandler(FileDialogHandler newHandler) {
    handler() = std::move(newHandler);
}

wxRect screenAreaOf(const wxWindow* window) {
    const int index = window != nullptr ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

wxRect fittedInto(const wxRect& window, const wxRect& area) {
    wxSize size = window.GetSize();
    size.DecTo(area.GetSize());
    wxRect fitted(window.GetPosition(), size);
    fitted.SetLeft(
        std::clamp(fitted.GetLeft(), area.GetLeft(), area.GetRight() + 1 - fitted.GetWidth()));
    fitted.SetTop(
        std::clamp(fitted.GetTop(), area.GetTop(), area.GetBottom() + 1 - fitted.GetHeight()));
    return fitted;
}

void keepWithinScreen(wxTopLevelWindow& dialog, const wxWindow* parent) {
    wxRect area = screenAreaOf(parent != nullptr ? parent : &dialog);
    // The toolkit's size leaves out the title bar: room is kept for one like the parent's.
    if (const wxWindow* top =
            parent != nullptr ? wxGetTopLevelParent(const_cast<wxWindow*>(parent)) : nullptr) {
        const int titleBar = std::max(0, top->GetSize().y - top->GetClientSize().y);
        area.y += titleBar;
        area.height -= titleBar;
    }
    dialog.SetMaxSize(area.GetSize());
    // GTK decides a file dialog's size as it shows it: fitted once it has.
    dialog.Bind(wxEVT_SHOW, [&dialog, area](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        dialog.CallAfter([&dialog, area] {
            const wxRect rect = nativeWindowRect(dialog);
            const wxRect fitted = fittedInto(rect, area);
            if (fitted != rect)
                setNativeWindowRect(dialog, fitted);
        });
    });
}

std::optional<wxString> chooseFile(wxWindow* parent, const FileDialogRequest& request) {
    if (handler())
        return handler()(request);
    long style = request.save ? wxFD_SAVE : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (request.save && request.askBeforeReplacing)
        style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(parent, request.message, request.defaultDir, request.defaultFile,
                        request.wildcard, style);
    keepWithinScreen(dialog, parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

}  // namespace vexlo::app
