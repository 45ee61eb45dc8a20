#include "app/question_box.h"

#include <wx/msgdlg.h>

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
    return wxMessageBox(text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, parent) == wxYES;
}

}  // namespace vexlo::app
