#include "app/question_box.h"

#include <wx/msgdlg.h>

#include "app/translate.h"

namespace vexlo::app {

namespace {

QuestionHandler& handler() {
    static QuestionHandler current;
    return current;
}

}  // namespace

void setQuestionHandler(QuestionHandler newHandler) {
    handler() = std::move(newHandler);
}

bool askYesNo(const wxString& text, const wxString& caption, wxWindow* parent) {
    if (handler())
        return handler()(text, caption, parent);
    wxMessageDialog dialog(parent, text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    // In the window's language: the toolkit's own labels follow the system's.
    dialog.SetYesNoLabels(_("Yes"), _("No"));
    return dialog.ShowModal() == wxID_YES;
}

}  // namespace vexlo::app
