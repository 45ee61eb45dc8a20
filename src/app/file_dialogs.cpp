#include "app/file_dialogs.h"

#include <wx/filedlg.h>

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

std::optional<wxString> chooseFile(wxWindow* parent, const FileDialogRequest& request) {
    if (handler())
        return handler()(request);
    long style = request.save ? wxFD_SAVE : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (request.save && request.askBeforeReplacing)
        style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(parent, request.message, request.defaultDir, request.defaultFile,
                        request.wildcard, style);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

}  // namespace vexlo::app
