#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "board_log.h"
#include "serial/serial_port.h"
#include "support/sim_process.h"

using namespace std::chrono_literals;
using vexlo::testing::SimProcess;
namespace fs = std::filesystem;

namespace {

/// Talks to a simulated board one command at a time, as the windows should.
class BoardSession {
  public:
    explicit BoardSession(const std::string& device) : port_(vexlo::serial::makeSerialPort()) {
        port_->open(device, 115200);
    }

    void write(const std::string& text) {
        port_->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    /// @brief Everything received until `end` arrived (or nothing more came for a while).
    std::string readUntil(const std::string& end, std::chrono::milliseconds quiet = 5s) {
        while (received_.find(end) == std::string::npos) {
            std::uint8_t buffer[512];
            std::size_t got = port_->readFor(buffer, sizeof buffer, quiet);
            if (got == 0)
                break;
            received_.append(reinterpret_cast<char*>(buffer), got);
        }
        auto at = received_.find(end);
        std::size_t take = at == std::string::npos ? received_.size() : at + end.size();
        std::string text = received_.substr(0, take);
        received_.erase(0, take);
        return text;
    }

    /// @brief Sends a line and answers the reply up to its "ok" or "error:N" line.
    std::string command(const std::string& line) {
        write(line + "\n");
        std::string reply;
        while (true) {
            std::string next = readUntil("\r\n");
            if (next.empty())
                return reply + "<silence>";
            reply += next;
            if (next == "ok\r\n" || next.rfind("error:", 0) == 0)
                return reply;
        }
    }

  private:
    std::unique_ptr<vexlo::serial::SerialPort> port_;
    std::string received_;
};

fs::path tempFolder() {
    fs::path folder = fs::temp_directory_path() /
                      ("vexlo-sim-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    return folder;
}

}  // namespace

TEST(BoardSim, AnswersAsTheFirmwareDoes) {
    SimProcess board("vexlo-board-sim", {"--connect-time", "500"});
    BoardSession session(board.devicePath());
    const std::pair<const char*, const char*> cases[] = {
        {"$0=10.7", "ok\r\n"},  // whole part kept
        {"$0=2", "error:80\r\n"},
        {"$999=1", "error:3\r\n"},
        {"$1=abc", "error:2\r\n"},
        {"$1=-5", "error:4\r\n"},
        {"$20=1", "error:10\r\n"},  // soft limits need homing
        {"$22=1", "ok\r\n"},
        {"$20=1", "ok\r\n"},
        {"$110=5000", "ok\r\n"},
        {"", "ok\r\n"},
        {"G0 X10", "ok\r\n"},
        {"[ESP100]Studio2G", "ok\r\n"},
        {"[ESP100]", "error:2\r\n"},
        {"[ESP101]short", "error:2\r\n"},
        {"[ESP101]Secret2024", "ok\r\n"},
        {"[ESP110]MESH", "error:81\r\n"},
        {"[ESP110]STA", "ok\r\n"},
        {"[ESP131]70000", "error:81\r\n"},
        {"[ESP131]8080", "ok\r\n"},
        {"[ESP111]", "0.0.0.0\r\nok\r\n"},
        {"[ESP115]ON", "[MSG:Connecting.]\r\n[MSG:Connecting.]\r\nok\r\n"},
        {"[ESP111]", "[MSG:Connected with 192.168.1.57]\r\n192.168.1.57\r\nok\r\n"},
        {"[ESP999]", "error:3\r\n"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(session.command(line), reply) << line;

    std::string listing = session.command("$$");
    EXPECT_EQ(listing.rfind("$0=10\r\n$1=25\r\n", 0), 0u);
    EXPECT_NE(listing.find("$20=1\r\n$21=0\r\n$22=1\r\n"), std::string::npos);
    EXPECT_NE(listing.find("$110=5000.000\r\n"), std::string::npos);
    EXPECT_NE(listing.find("$32=1\r\n"), std::string::npos);
    EXPECT_NE(listing.find("$135=300.000\r\nok\r\n"), std::string::npos);

    session.write("?");
    EXPECT_EQ(session.readUntil("\r\n"), "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
}

TEST(BoardSim, LoadsAndStoresItsListing) {
    fs::path folder = tempFolder();
    std::ofstream(folder / "listing.txt") << "$0=10\n$13=0\n$32=1\n$100=250.000\nnot a setting\n";
    SimProcess board("vexlo-board-sim",
                     {"--classic", "--settings", (folder / "listing.txt").string(), "--store",
                      (folder / "stored.txt").string(), "--no-listing-ok", "--lf"});
    BoardSession session(board.devicePath());
    session.write("$$\n");
    EXPECT_EQ(session.readUntil("$100=250.000\n"), "$0=10\n$13=0\n$32=1\n$100=250.000\n");
    EXPECT_EQ(session.readUntil("ok", 300ms), "");  // no ok after the listing
    session.write("$0=2\n");
    EXPECT_EQ(session.readUntil("\n"), "error:6\n");  // classic error code, LF alone
    session.write("$100=80.5\n");
    EXPECT_EQ(session.readUntil("\n"), "ok\n");
    std::ifstream stored(folder / "stored.txt");
    std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "$0=10\n$13=0\n$32=1\n$100=80.500\n");
    fs::remove_all(folder);
}

TEST(BoardSim, ASmallInputBufferLosesLinesSentInOneGo) {
    SimProcess board("vexlo-board-sim", {"--classic", "--small-buffer"});
    BoardSession session(board.devicePath());
    std::string burst;
    for (int round = 0; round < 3; ++round) {
        for (int key : {1, 2, 3, 4, 5, 6, 10, 13, 21, 23, 26, 30, 31}) {
            burst += "$" + std::to_string(key) + "=1\n";
        }
    }
    ASSERT_GT(burst.size(), 128u);
    session.write(burst);
    std::string replies = session.readUntil("never", 1s);
    std::size_t oks = 0;
    for (auto at = replies.find("ok"); at != std::string::npos; at = replies.find("ok", at + 1))
        ++oks;
    EXPECT_LT(oks, 39u);

    // One line at a time, waiting for each reply, loses nothing (once a line end has flushed
    // the remains of the burst).
    session.write("\n");
    session.readUntil("never", 500ms);
    for (int key : {1, 2, 3, 4, 5, 6, 10, 13, 21, 23, 26, 30, 31}) {
        EXPECT_EQ(session.command("$" + std::to_string(key) + "=0"), "ok\r\n") << key;
    }
}

TEST(BoardSim, TakesWhatIsLeftOfCredentialsOnceItsSerialLayerPickedOutRealTimeCharacters) {
    fs::path folder = tempFolder();
    const fs::path stored = folder / "wifi.txt";
    SimProcess board("vexlo-board-sim", {"--wifi-store", stored.string()});
    BoardSession session(board.devicePath());
    auto storedText = [&] {
        std::ifstream in(stored);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // "!" holds the machine, "?" asks for its status, "~" resumes: none of them reaches the
    // command, which the board takes without a word.
    EXPECT_EQ(session.command("[ESP100]Cafe!Bar"), "ok\r\n");
    EXPECT_EQ(session.command("[ESP101]pass?word~1"),
              "<Hold:0|MPos:0.000,0.000,0.000|FS:0,0>\r\nok\r\n");
    EXPECT_EQ(storedText(), "ssid=CafeBar\npassword=password1\n");

    // No password: an open network.
    EXPECT_EQ(session.command("[ESP101]"), "ok\r\n");
    EXPECT_EQ(storedText(), "ssid=CafeBar\npassword=\n");
    fs::remove_all(folder);
}

TEST(BoardSim, AStatusQueryBeforeTheBannerOfAResetIsLost) {
    // The window's first question after it opens the port: a board that resets then drops it.
    SimProcess board("vexlo-board-sim", {"--reset-on-open", "300"});
    BoardSession session(board.devicePath());
    session.write("?");
    EXPECT_EQ(session.readUntil("for help]\r\n"), "\r\nGrbl 1.3a ['$' for help]\r\n");
    EXPECT_EQ(session.readUntil("unlock]\r\n"), "[MSG:'$H'|'$X' to unlock]\r\n");
    session.write("?");
    // Answered at once, without an "ok".
    EXPECT_EQ(session.readUntil("\r\n"), "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    EXPECT_EQ(session.readUntil("ok", 300ms), "");
}
