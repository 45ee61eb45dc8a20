#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"
#include "params/settings_write_sequence.h"
#include "serial/serial_link.h"
#include "support/sim_process.h"

namespace vexlo::params {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Status = SettingWriteResult::Status;

/// The pieces a link's reader delivered, for the test thread to take.
class Inbox {
  public:
    void put(std::string piece) {
        std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
        changed_.notify_all();
    }
    std::optional<std::string> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !pieces_.empty(); }))
            return {};
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
};

/// A simulated board and a link to it.
class BoardLink {
  public:
    explicit BoardLink(const std::vector<std::string>& options)
        : board_("vexlo-board-sim", options) {
        link_.setCallbacks({[this](std::string piece) { inbox_.put(std::move(piece)); }, {}});
        link_.open(board_.devicePath());
        link_.startReader();
    }

    /// Reads the board's settings listing into the catalogue.
    void readListing(SettingsCatalogue& catalogue) {
        ListingParser parser;
        parser.start(Clock::now());
        link_.send("$$\n");
        auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            std::optional<std::string> piece = inbox_.take(100ms);
            if (!piece)
                continue;
            if (auto outcome = parser.receive(*piece, Clock::now())) {
                ASSERT_EQ(outcome->end, ListingOutcome::End::Complete);
                catalogue.apply(outcome->settings);
                return;
            }
        }
        FAIL() << "no listing";
    }

    /// Runs the write as the window does: one line, its answer, the next line.
    void write(SettingsWriteSequence& sequence) {
        std::optional<std::string> line = sequence.start(Clock::now());
        auto deadline = Clock::now() + 60s;
        while (!sequence.finished() && Clock::now() < deadline) {
            if (line)
                link_.send(*line);
            line.reset();
            if (std::optional<std::string> piece = inbox_.take(50ms)) {
                line = sequence.receive(*piece, Clock::now());
            }
            sequence.tick(Clock::now());
        }
        ASSERT_TRUE(sequence.finished());
    }

  private:
    testing::SimProcess board_;
    serial::SerialLink link_;
    Inbox inbox_;
};

std::vector<SettingAssignment> allValues(const SettingsCatalogue& catalogue) {
    std::vector<SettingAssignment> settings;
    for (const SettingRow& row : catalogue.rows())
        settings.push_back({row.key, row.value});
    return settings;
}

TEST(SettingsWriteOnBoard, WritesHomingFirstAndReportsTheLineTheBoardRefuses) {
    // Classic Grbl has no $28 (error:3) and refuses soft limits while homing is off (error:10).
    BoardLink board({"--classic"});
    SettingsCatalogue catalogue;
    board.readListing(catalogue);
    ASSERT_EQ(catalogue.find("$22")->value, "0");
    catalogue.setValue("$20", "1");
    catalogue.setValue("$22", "1");
    catalogue.setValue("$0", "12");
    catalogue.setValue("$110", "3000.5");
    catalogue.setValue("$28", "1000");  // the listing did not name it: a value of our own

    SettingsWriteSequence sequence(writingOrder(allValues(catalogue)));
    board.write(sequence);
    EXPECT_FALSE(sequence.succeeded());
    for (const SettingWriteResult& result : sequence.results()) {
        if (result.setting.key == "$28") {
            EXPECT_EQ(result.status, Status::Rejected);
            EXPECT_EQ(result.reply, "error:3");
        } else {
            EXPECT_EQ(result.status, Status::Accepted) << result.setting.key << " " << result.reply;
        }
    }
    EXPECT_EQ(sequence.accepted().size(), 34u);

    SettingsCatalogue stored;
    board.readListing(stored);
    EXPECT_EQ(stored.find("$20")->value, "1");
    EXPECT_EQ(stored.find("$22")->value, "1");
    EXPECT_EQ(stored.find("$0")->value, "12");
    EXPECT_EQ(stored.find("$110")->value, "3000.500");
}

TEST(SettingsWriteOnBoard, StoresEveryLineOnABoardWithASmallInputBuffer) {
    // 128 bytes of input buffer, and each stored setting stalls the line.
    BoardLink board({"--small-buffer"});
    SettingsCatalogue catalogue;
    board.readListing(catalogue);
    catalogue.setValue("$28", "");  // the board has no $28: leave it out
    std::vector<SettingAssignment> settings;
    int n = 0;
    for (const SettingRow& row : catalogue.rows()) {
        if (row.key == "$28")
            continue;
        std::string value = row.value;
        if (row.key.size() == 4)
            value = std::to_string(100 + ++n) + ".000";  // $100..$132
        settings.push_back({row.key, value});
    }

    SettingsWriteSequence sequence(writingOrder(settings));
    board.write(sequence);
    EXPECT_TRUE(sequence.succeeded());
    EXPECT_EQ(sequence.accepted().size(), 34u);

    SettingsCatalogue stored;
    board.readListing(stored);
    for (const SettingAssignment& setting : settings) {
        EXPECT_EQ(stored.find(setting.key)->value, setting.value) << setting.key;
    }
}

}  // namespace
}  // namespace vexlo::params
