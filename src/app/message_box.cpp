#include "app/message_box.h"

#include <wx/msgdlg.h>

namespace vexlo::app {

namespace {

MessageBoxHandler& handler() {
    static MessageBoxHandler current;
    return current;
}

}  // namespace

void setMessageBoxHandler(MessageBoxHandler newHandler) {
    handler() = std::move(newHandler);
}

void showMessageBox(const wxString& text, const wxString& caption, wxWindow* parent) {
    if (handler()) {
        handler()(text, caption, parent);
        return;
    }
    wxMessageBox(text, caption, wxOK, parent);
}

}  // namespace vexlo::app
