// main() of the GUI test programs: starts wx without a launcher, turns wx asserts into test
// failures, runs the tests, then closes what they left open.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>

#include "app/file_dialogs.h"
#include "app/message_box.h"
#include "app/start_up.h"
#include "gui_test_env.h"

namespace {

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

void failOnAssert(const wxString& file, int line, const wxString& function, const wxString& cond,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assert in " << function.utf8_string() << ": " << cond.utf8_string() << " "
        << message.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    vexlo::app::setUtf8Locale();
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(failOnAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    // A test that forgets to catch a message box must not hang the run in a modal loop.
    vexlo::app::setMessageBoxHandler([](const wxString& text, const wxString& caption, wxWindow*) {
        ADD_FAILURE() << "unexpected message box [" << caption.utf8_string()
                      << "]: " << text.utf8_string();
    });

    vexlo::testing::failOnUnexpectedQuestions();

    vexlo::app::setFileDialogHandler([](const vexlo::app::FileDialogRequest& request) {
        ADD_FAILURE() << "unexpected file dialog: " << request.message.utf8_string();
        return std::optional<wxString>();
    });

    // Tests pump this loop themselves (pumpUntil, pumpFor) instead of running it.
    wxEventLoop loop;
    wxEventLoopActivator activeLoop(&loop);
    int result = RUN_ALL_TESTS();

    for (wxWindow* window : wxTopLevelWindows)
        window->Destroy();
    vexlo::testing::pumpFor(std::chrono::milliseconds(50));
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
