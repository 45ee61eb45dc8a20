#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "gui_test_env.h"
#include "serial/port_choice.h"
#include "serial/port_description.h"
#include "serial/port_list_watch.h"

using namespace vexlo::serial;
using namespace vexlo::testing;

namespace {

// A window with a single-port choice and a production lane's choice, both watched, over a port
// list that the test changes at will (as boards are plugged in and out).
class PortListWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Watch");
        single_ = new wxChoice(frame_, wxID_ANY, wxPoint(10, 10), wxSize(250, 40));
        lane_ = new wxChoice(frame_, wxID_ANY, wxPoint(10, 60), wxSize(250, 40));
        frame_->Show();
        watch_ = std::make_unique<PortListWatch>([this] { return ports_; });
        watch_->setPeriod(50);
        fillPortChoice(single_, describePorts(ports_));
        fillPortChoice(lane_, describePorts(ports_), NoPortItem::First);
        watch_->watch(single_);
        watch_->watch(lane_, NoPortItem::First);
    }
    void TearDown() override {
        watch_.reset();
        frame_->Destroy();
        pumpFor(std::chrono::milliseconds(20));
    }
    // The devices, and the lane's empty item.
    bool offers(wxChoice* choice, const std::vector<std::string>& devices) {
        if (choice->GetCount() != devices.size() + (choice == lane_ ? 1 : 0))
            return false;
        for (const std::string& device : devices) {
            if (findPort(choice, device) == wxNOT_FOUND)
                return false;
        }
        return true;
    }
    static void pressOn(wxChoice* choice) {
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetEventObject(choice);
        choice->GetEventHandler()->ProcessEvent(press);
    }

    std::vector<std::string> ports_;
    wxFrame* frame_ = nullptr;
    wxChoice* single_ = nullptr;
    wxChoice* lane_ = nullptr;
    std::unique_ptr<PortListWatch> watch_;
};

}  // namespace

TEST_F(PortListWatchTest, AnEmptyListSaysSoAndAPressTellsWhy) {
    for (wxChoice* choice : {single_, lane_}) {
        ASSERT_EQ(choice->GetCount(), 1u);
        EXPECT_EQ(choice->GetString(0), "No port found");
        EXPECT_EQ(selectedPort(choice), "");
        ASSERT_NE(choice->GetToolTip(), nullptr);
        EXPECT_TRUE(choice->GetToolTipText().StartsWith("No serial port was found."));
    }
    MessageBoxRecorder messages;
    pressOn(lane_);
    ASSERT_TRUE(pumpUntil([&] { return !messages.messages().empty(); }));
    EXPECT_EQ(messages.messages()[0].caption, "Watch");
    EXPECT_EQ(messages.lastText().rfind("No serial port was found.", 0), 0u) << messages.lastText();

    // With a port there, a press lets the list open: nothing is said.
    messages.clear();
    ports_ = {"/dev/vexlo-watch-a"};
    pressOn(single_);
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(selectedPort(single_), "/dev/vexlo-watch-a");
}

// Boards come and go: the lists follow; each choice keeps the port chosen in it, a lane with
// none chosen stays empty, and a chosen port that went away stays chosen, marked as such.
TEST_F(PortListWatchTest, ListsFollowThePortsAndKeepEachChoice) {
    ports_ = {"/dev/vexlo-watch-b"};
    ASSERT_TRUE(pumpUntil([&] { return offers(single_, ports_) && offers(lane_, ports_); }));
    EXPECT_EQ(selectedPort(single_), "/dev/vexlo-watch-b") << "the first port, once there is one";
    EXPECT_EQ(selectedPort(lane_), "") << "a lane gets a port only when one is chosen for it";

    selectPort(lane_, "/dev/vexlo-watch-b");
    ports_ = {"/dev/vexlo-watch-a", "/dev/vexlo-watch-b", "/dev/vexlo-watch-c"};
    ASSERT_TRUE(pumpUntil([&] { return offers(lane_, ports_); }));
    EXPECT_EQ(selectedPort(single_), "/dev/vexlo-watch-b");
    EXPECT_EQ(selectedPort(lane_), "/dev/vexlo-watch-b");

    // The board of lane and window is unplugged: both keep its port until it is back.
    ports_ = {"/dev/vexlo-watch-a", "/dev/vexlo-watch-c"};
    ASSERT_TRUE(pumpUntil(
        [&] { return single_->FindString("vexlo-watch-b – not connected") != wxNOT_FOUND; }));
    for (wxChoice* choice : {single_, lane_}) {
        EXPECT_EQ(selectedPort(choice), "/dev/vexlo-watch-b");
        EXPECT_EQ(choice->GetStringSelection(), "vexlo-watch-b – not connected");
        EXPECT_LT(findPort(choice, "/dev/vexlo-watch-a"), findPort(choice, "/dev/vexlo-watch-b"))
            << "in its place in the order";
    }
    ports_ = {"/dev/vexlo-watch-a", "/dev/vexlo-watch-b", "/dev/vexlo-watch-c"};
    ASSERT_TRUE(pumpUntil([&] { return lane_->GetStringSelection() == "vexlo-watch-b"; }));
    EXPECT_EQ(single_->GetStringSelection(), "vexlo-watch-b");
}
