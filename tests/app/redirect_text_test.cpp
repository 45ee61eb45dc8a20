#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <wx/tokenzr.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "app/output_sink.h"
#include "app/tool_frame.h"
#include "gui_test_env.h"

using namespace vexlo::app;
using namespace vexlo::testing;

namespace {

class ConsoleWindow : public ToolFrame {
  public:
    explicit ConsoleWindow(const wxString& name,
                           std::function<void(const std::string&)> routing = nullptr)
        : ToolFrame(look()), routing_(std::move(routing)) {
        console = new wxTextCtrl(canvas(), wxID_ANY, "", wxPoint(20, 20), wxSize(500, 300),
                                 wxTE_MULTILINE | wxTE_READONLY);
        finishConstruction(name);
    }
    wxTextCtrl* consoleCtrl() override { return console; }
    std::function<void(const std::string&)> laneRouting() override { return routing_; }
    wxTextCtrl* console = nullptr;

    static FrameLook look() {
        FrameLook look;
        look.title = "Console";
        look.size = wxSize(615, 600);
        look.panelColour = wxColour("#000000");
        look.background = "bg_big.bmp";
        look.close = FrameLook::Close::DestroyOnly;
        return look;
    }

  private:
    std::function<void(const std::string&)> routing_;
};

class RedirectTextTest : public ::testing::Test {
  protected:
    void TearDown() override {
        installOutputSink(nullptr);
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpFor(std::chrono::milliseconds(20));
    }
    TempAppFolders folders{"en"};
};

}  // namespace

TEST_F(RedirectTextTest, RoutesByTheWindowNameOfTheWindowBuiltLast) {
    for (const char* name :
         {"ESPFrame", "WiFiFrame", "MainFrame", "MyFrame", "AboutFrame", "ParamConfigFrame"}) {
        SCOPED_TRACE(name);
        auto* window = new ConsoleWindow(name);
        printLine("Hash of data verified.");
        pumpFor(std::chrono::milliseconds(20));
        bool shown = std::string(name) == "ESPFrame" || std::string(name) == "WiFiFrame";
        EXPECT_EQ(window->console->GetValue().utf8_string(),
                  shown ? "Hash of data verified.\n" : "");
        window->Destroy();
        pumpFor(std::chrono::milliseconds(20));
    }
}

TEST_F(RedirectTextTest, LaneRoutingGetsEachWriteWholeOnTheWritingThread) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> routed;
    auto* window = new ConsoleWindow("ESPFactoryFrame", [&](const std::string& text) {
        std::lock_guard lock(mutex);
        routed.emplace_back(text, std::this_thread::get_id());
    });
    std::thread::id writer;
    std::thread([&writer] {
        writer = std::this_thread::get_id();
        printLine("Panel-2Writing at 0x00010000... (45 %)");
    }).join();
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].first, "Panel-2Writing at 0x00010000... (45 %)");
    EXPECT_EQ(routed[1].first, "\n");
    EXPECT_EQ(routed[0].second, writer);
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(window->console->GetValue(), "") << "the production window has no sink console";
}

TEST_F(RedirectTextTest, ThreadsWriteWhileTheWindowIsReplacedMidStream) {
    auto* first = new ConsoleWindow("ESPFrame");
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop, t] {
            for (int i = 0; i < 100000 && !stop.load(); ++i) {
                // One write per line, so that each arrives whole whatever the other threads write.
                writeStdout("thread " + std::to_string(t) + " " + std::to_string(i) + "\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(first->console->GetValue().empty());

    // The window goes away while the writers go on; a new one takes the output from then on.
    first->Destroy();
    pumpFor(std::chrono::milliseconds(50));
    auto* second = new ConsoleWindow("WiFiFrame");
    pumpFor(std::chrono::milliseconds(200));
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    pumpFor(std::chrono::milliseconds(100));

    // Each thread's writes arrive in their order.
    wxString text = second->console->GetValue();
    ASSERT_FALSE(text.empty());
    std::map<int, long> lastOf;
    wxStringTokenizer lines(text, "\n");
    bool firstLine = true;
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken();
        if (firstLine) {  // may have started before the window was built
            firstLine = false;
            continue;
        }
        int thread;
        long index;
        ASSERT_EQ(std::sscanf(line.utf8_string().c_str(), "thread %d %ld", &thread, &index), 2)
            << line;
        if (lastOf.count(thread)) {
            EXPECT_EQ(index, lastOf[thread] + 1);
        }
        lastOf[thread] = index;
    }
}
