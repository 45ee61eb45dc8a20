#include <gtest/gtest.h>
#include <wx/button.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/main_frame.h"
#include "app/picture_bundle.h"
#include "app/tool_frame.h"
#include "gui_test_env.h"

using namespace vexlo::app;
using namespace vexlo::testing;
namespace fs = std::filesystem;

namespace {

// A window whose fixed size is its client area's, with one control made at a logical place.
class ClientAreaTool : public ToolFrame {
  public:
    ClientAreaTool() : ToolFrame(look()) {
        button = new wxButton(canvas(), wxID_ANY, "Start", FromDIP(wxPoint(40, 100)),
                              FromDIP(wxSize(150, 40)));
        finishConstruction("ESPFrame");
    }
    static FrameLook look() {
        FrameLook look;
        look.title = "Client area";
        look.size = wxSize(615, 600);
        look.sizeIsClientArea = true;
        look.background = "bg_big.bmp";
        return look;
    }
    wxButton* button = nullptr;
};

void moveToDpi(wxWindow* window, int from, int to) {
    wxDPIChangedEvent event(wxSize(from, from), wxSize(to, to));
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
    pumpFor(std::chrono::milliseconds(100));
}

wxRect times(const wxRect& rect, double factor) {
    return wxRect(std::lround(rect.x * factor), std::lround(rect.y * factor),
                  std::lround(rect.width * factor), std::lround(rect.height * factor));
}

}  // namespace

// A window moved to a monitor of another scale (wxMSW tells it so; here the test does) keeps
// every control in its logical place and size, its background filling it, and its own logical
// size; moved back, everything is where it was.
TEST(ToolFrameScale, AWindowMovedToAnotherScaleLaysItselfOutAgain) {
    TempAppFolders folders("en");
    auto* launcher = new MainFrame();
    auto* tool = new ClientAreaTool();
    const struct {
        ToolFrame* window;
        bool clientArea;
    } windows[] = {{launcher, false}, {tool, true}};
    for (const auto& [window, clientArea] : windows) {
        SCOPED_TRACE(window->GetTitle().utf8_string());
        window->Show();
        pumpFor(std::chrono::milliseconds(200));
        auto size = [&, clientArea = clientArea, window = window] {
            return clientArea ? window->GetClientSize() : window->GetSize();
        };
        const wxSize at96 = size();
        EXPECT_EQ(at96, window->logicalSize());
        std::map<wxWindow*, wxRect> places;
        for (wxWindow* control : window->canvas()->GetChildren())
            places[control] = control->GetRect();
        ASSERT_FALSE(places.empty());

        moveToDpi(window, 96, 144);
        EXPECT_EQ(size(), wxSize(std::lround(at96.x * 1.5), std::lround(at96.y * 1.5)));
        EXPECT_EQ(window->canvas()->GetSize(), size()) << "the background fills the window";
        for (const auto& [control, place] : places)
            EXPECT_EQ(control->GetRect(), times(place, 1.5)) << control->GetLabel();

        moveToDpi(window, 144, 96);
        EXPECT_EQ(size(), at96);
        for (const auto& [control, place] : places)
            EXPECT_EQ(control->GetRect(), place) << control->GetLabel();
        window->Destroy();
    }
    pumpFor(std::chrono::milliseconds(50));
}

// Each picture comes as drawn for 1x and 2x, and at any other scale at exactly that scale's
// size.
TEST(ToolFrameScale, PicturesComeAtTheScaleAsked) {
    TempAppFolders folders("en");
    const wxBitmapBundle background = loadPicture("bg.bmp");
    ASSERT_TRUE(background.IsOk());
    EXPECT_EQ(background.GetDefaultSize(), wxSize(615, 380));
    EXPECT_EQ(background.GetPreferredBitmapSizeAtScale(1.0), wxSize(615, 380));
    EXPECT_EQ(background.GetPreferredBitmapSizeAtScale(1.25), wxSize(769, 475));
    EXPECT_EQ(background.GetPreferredBitmapSizeAtScale(1.5), wxSize(923, 570));
    for (const wxSize size : {wxSize(615, 380), wxSize(923, 570), wxSize(1230, 760)})
        EXPECT_EQ(background.GetBitmap(size).GetSize(), size);

    // The 2x picture is the one drawn at 2x, not the 1x one enlarged: it holds finer detail.
    const wxImage drawn(wxString((folders.resources() / "images" / "bg@2x.png").string()));
    ASSERT_TRUE(drawn.IsOk());
    const wxImage given = background.GetBitmap(wxSize(1230, 760)).ConvertToImage();
    EXPECT_EQ(memcmp(given.GetData(), drawn.GetData(), 1230 * 760 * 3), 0);

    // Without its 2x picture a picture is enlarged from 1x; without its 1x one it is an error
    // that names the file. (The test's own copy of the pictures, not the build's.)
    const fs::path images = folders.resources() / "images";
    const fs::path built = fs::read_symlink(images);
    fs::remove(images);
    fs::copy(built, images);
    fs::remove(images / "bg_big@2x.png");
    EXPECT_EQ(loadPicture("bg_big.bmp").GetBitmap(wxSize(1230, 1200)).GetSize(),
              wxSize(1230, 1200));
    fs::remove(images / "bg_wifi.bmp");
    try {
        loadPicture("bg_wifi.bmp");
        ADD_FAILURE() << "no error";
    } catch (const ResourceError& error) {
        EXPECT_NE(std::string(error.what()).find("bg_wifi.bmp"), std::string::npos);
    }
}
