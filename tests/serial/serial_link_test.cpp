#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "board_log.h"
#include "serial/serial_link.h"
#include "support/sim_process.h"

using namespace std::chrono_literals;
using vexlo::serial::SerialError;
using vexlo::serial::SerialLink;
using vexlo::testing::SimProcess;

namespace {

/// What a link's reader delivered, for the test thread to wait on.
class Received {
  public:
    SerialLink::Callbacks callbacks() {
        return {[this](std::string piece) {
                    std::lock_guard lock(mutex_);
                    text_ += piece;
                    ++pieces_;
                    changed_.notify_all();
                },
                [this](unsigned session, const SerialError& error) {
                    std::lock_guard lock(mutex_);
                    failures_.push_back(session);
                    lastError_ = error.what();
                    changed_.notify_all();
                }};
    }

    bool waitFor(const std::function<bool(const std::string&)>& pred,
                 std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(text_); });
    }
    bool waitForText(const std::string& part) {
        return waitFor(
            [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
    bool waitForFailure(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !failures_.empty(); });
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::vector<unsigned> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    int pieces_ = 0;
    std::vector<unsigned> failures_;
    std::string lastError_;
};

class SerialLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vexlo-link-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        log_ = folder_ / "board.log";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::unique_ptr<SimProcess> startBoard(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--log", log_.string()});
        return std::make_unique<SimProcess>("vexlo-board-sim", options);
    }

    std::filesystem::path folder_, log_;
};

const std::string kStatus = "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n";

}  // namespace

TEST_F(SerialLinkTest, ConnectsSendsAndReceivesInOrder) {
    auto board = startBoard();
    SerialLink link;
    Received received;
    link.setCallbacks(received.callbacks());
    link.open(board->devicePath());
    EXPECT_TRUE(link.isOpen());
    link.startReader();

    link.send("?\n");
    ASSERT_TRUE(received.waitForText(kStatus + "ok\r\n"));
    link.send("$$\n");
    ASSERT_TRUE(received.waitForText("$135=300.000\r\nok\r\n"));
    EXPECT_EQ(received.text().rfind(kStatus + "ok\r\n$0=10\r\n$1=25\r\n", 0), 0u);

    link.send("[ESP100]caf\xC3\xA9\xE4\xB8\xAD\n");  // non-ASCII characters are not sent
    ASSERT_TRUE(received.waitForText("$135=300.000\r\nok\r\nok\r\n"));
    EXPECT_EQ(vexlo::testing::waitForBoardLog(log_, 4),
              (std::vector<std::string>{"?", "", "$$", "[ESP100]caf"}));

    link.close();
    EXPECT_FALSE(link.isOpen());
    EXPECT_TRUE(received.failures().empty());
    link.send("?\n");  // closed: nothing is written, nothing thrown
}

TEST_F(SerialLinkTest, DropsBytesAboveAsciiAndJoinsSplitReplies) {
    auto board = startBoard({"--high-bytes", "--split", "3"});
    SerialLink link;
    Received received;
    link.setCallbacks(received.callbacks());
    link.open(board->devicePath());
    link.startReader();
    link.send("[ESP111]\n");
    ASSERT_TRUE(received.waitForText("0.0.0.0\r\nok\r\n"));
    EXPECT_EQ(received.text(), "0.0.0.0\r\nok\r\n");
}

TEST_F(SerialLinkTest, DisconnectReleasesAReaderBlockedOnASilentBoardAndReconnects) {
    auto board = startBoard();
    SerialLink link;
    Received received;
    link.setCallbacks(received.callbacks());
    for (int round = 0; round < 5; ++round) {
        received.clear();
        link.open(board->devicePath());
        link.startReader();
        link.send("?");
        ASSERT_TRUE(received.waitForText(kStatus)) << round;
        link.close();  // the reader is blocked in a read here: close must release it
        EXPECT_FALSE(link.isOpen());
    }
    EXPECT_TRUE(received.failures().empty());
    // One reader per session: every answer arrived once.
    EXPECT_EQ(received.text(), kStatus);
}

TEST_F(SerialLinkTest, AnUnpluggedBoardEndsTheReaderWithAFailureAndTheLinkCanBeOpenedAgain) {
    const auto link_path = folder_ / "ttyBOARD";
    auto board = startBoard({"--link", link_path.string(), "--replug-after", "200"});
    SerialLink link;
    Received received;
    link.setCallbacks(received.callbacks());
    link.open(link_path.string());
    unsigned session = link.startReader();
    link.send("?");
    ASSERT_TRUE(received.waitForText(kStatus));

    kill(board->pid(), SIGUSR1);  // unplugged
    ASSERT_TRUE(received.waitForFailure());
    EXPECT_EQ(received.failures(), std::vector<unsigned>{session});
    EXPECT_TRUE(link.isOpen());  // the owner decides what to do
    link.close();
    EXPECT_FALSE(link.isOpen());

    // Plugged in again under the same name.
    bool reopened = false;
    for (int i = 0; i < 500 && !reopened; ++i) {
        try {
            link.open(link_path.string());
            reopened = true;
        } catch (const SerialError&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(reopened);
    received.clear();
    EXPECT_GT(link.startReader(), session);
    link.send("?");
    ASSERT_TRUE(received.waitForText(kStatus));
    link.close();
    EXPECT_EQ(received.failures().size(), 1u);
}

TEST_F(SerialLinkTest, OpenFailuresLeaveTheLinkClosed) {
    SerialLink link;
    EXPECT_THROW(link.open(""), SerialError);
    EXPECT_FALSE(link.isOpen());
    EXPECT_THROW(link.open((folder_ / "no-such-port").string()), SerialError);
    EXPECT_FALSE(link.isOpen());

    auto board = startBoard();
    SerialLink holder;
    holder.open(board->devicePath());
    EXPECT_THROW(link.open(board->devicePath()), SerialError);  // in use by another
    EXPECT_FALSE(link.isOpen());
}

TEST(SerialLinkText, EncodesAndDecodesAscii) {
    const std::uint8_t bytes[] = {'o', 0x80, 'k', 0xFF, '\r', '\n', 0x7F, 0x01};
    EXPECT_EQ(SerialLink::decodeAscii(bytes, sizeof bytes), std::string("ok\r\n\x7f\x01"));
    EXPECT_EQ(SerialLink::encodeAscii("a\xC3\xA9"
                                      "b\xE4\xB8\xAD\t\n"),
              "ab\t\n");
}
