// Dialogs stay within a small screen, whatever size the toolkit gives them.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <chrono>

#include "app/file_dialogs.h"
#include "app/native_window_rect.h"
#include "gui_test_env.h"

using namespace vexlo::app;
using namespace vexlo::testing;

namespace {

TEST(FileDialogs, AWindowIsShrunkThenMovedIntoTheArea) {
    const wxRect area(0, 30, 1366, 708);  // a 768-pixel screen below a 30-pixel panel
    struct Case {
        const char* name;
        wxRect window, fitted;
    };
    const Case cases[] = {
        {"fits already", {100, 100, 800, 500}, {100, 100, 800, 500}},
        {"too tall", {283, 0, 800, 900}, {283, 30, 800, 708}},
        {"off the right edge", {1000, 100, 800, 500}, {566, 100, 800, 500}},
        {"larger both ways", {-50, -50, 2000, 2000}, {0, 30, 1366, 708}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedInto(c.window, area), c.fitted);
    }
}

// A dialog the toolkit makes taller than the screen, and the file dialog itself, end up within
// the screen's work area once shown.
TEST(FileDialogs, ShownDialogsStayWithinTheScreen) {
    const wxRect area = screenAreaOf(nullptr);
    wxDialog tall(nullptr, wxID_ANY, "tall", wxDefaultPosition,
                  wxSize(area.width / 2, area.height + 400));
    keepWithinScreen(tall, nullptr);
    tall.Show();
    EXPECT_TRUE(pumpUntil([&] { return area.Contains(nativeWindowRect(tall)); }))
        << nativeWindowRect(tall).height << " of " << area.height;
    tall.Hide();

    wxFileDialog files(nullptr, "Choose file", "", "", "Firmware image (*.bin)|*.bin",
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    keepWithinScreen(files, nullptr);
    wxRect shown;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        shown = nativeWindowRect(files);
        files.EndModal(wxID_CANCEL);
    });
    timer.StartOnce(800);
    files.ShowModal();
    EXPECT_TRUE(area.Contains(shown)) << shown.y << "+" << shown.height << " of " << area.height;
}

}  // namespace
