#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "params/settings_backup.h"
#include "params/settings_session.h"
#include "serial/serial_link.h"
#include "support/sim_process.h"

namespace vexlo::params {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = SettingsNotice::Kind;
namespace fs = std::filesystem;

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

/// A settings session on a link to a simulated board, driven as the window drives it: the link
/// opens and sends the listing request, received text and ticks go to the session.
class SessionOnBoard {
  public:
    SessionOnBoard(const std::string& program, const std::vector<std::string>& options,
                   const fs::path& backups)
        : board_(program, options),
          session_(SettingsCatalogue(), backups,
                   {[this](const std::string& text) { link_.send(text); },
                    {},
                    [this](const SettingsNotice& notice) { notices_.push_back(notice); }}) {
        link_.setCallbacks({[this](std::string piece) { inbox_.put(std::move(piece)); }, {}});
    }

    void connect() {
        link_.open(board_.devicePath());
        session_.linkOpened(Clock::now());
        link_.startReader();
        link_.send("$$\n");
    }

    /// Feeds the session until the condition holds (or 30 s pass).
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + 30s;
        while (!done() && Clock::now() < deadline) {
            if (std::optional<std::string> piece = inbox_.take(50ms))
                session_.receive(*piece, Clock::now());
            session_.tick(Clock::now());
        }
        return done();
    }
    bool settle() {
        return runUntil([&] { return !session_.busy() && !session_.isWritingConfig(); });
    }

    SettingsSession& session() { return session_; }
    testing::SimProcess& board() { return board_; }
    const SettingsNotice& last() const { return notices_.back(); }
    std::vector<Kind> kinds() const {
        std::vector<Kind> kinds;
        for (const SettingsNotice& notice : notices_)
            kinds.push_back(notice.kind);
        return kinds;
    }
    void clear() { notices_.clear(); }
    std::size_t row(const std::string& key) const {
        return static_cast<std::size_t>(session_.catalogue().indexOf(key));
    }
    void edit(const std::string& key, const std::string& text) {
        session_.selectCell();
        session_.editCell(row(key), text, session_.cells()[row(key)]);
    }

  private:
    testing::SimProcess board_;
    serial::SerialLink link_;
    Inbox inbox_;
    SettingsSession session_;
    std::vector<SettingsNotice> notices_;
};

class SettingsSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vexlo-session-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(SettingsSessionTest, WritesOnlyTheUsersValuesAfterABackupAndNamesOnlyThem) {
    // Classic Grbl lists no $28: it is not on this board, and the user never touched it.
    SessionOnBoard run("vexlo-board-sim", {"--classic"}, folder_ / "backups");
    run.connect();
    ASSERT_TRUE(run.settle());
    ASSERT_EQ(run.last().kind, Kind::ListingTaken);
    EXPECT_EQ(run.last().keys, std::vector<std::string>{"$28"});
    EXPECT_TRUE(run.session().isAbsent(run.row("$28")));
    EXPECT_EQ(run.session().cells()[run.row("$0")], "10");

    EXPECT_EQ(run.session().editCell(run.row("$0"), "20", "10"), ValueCheck::AboveMaximum);
    EXPECT_EQ(run.session().cells()[run.row("$0")], "10");  // refused: the previous value
    run.edit("$1", "40");
    EXPECT_EQ(run.session().cellMark(run.row("$1")), CellMark::Changed);
    EXPECT_TRUE(run.session().hasUnwrittenEdits());

    run.clear();
    run.session().write(Clock::now());
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.kinds(), (std::vector<Kind>{Kind::BackingUp, Kind::Writing, Kind::WriteEnded}));
    const SettingsNotice& ended = run.last();
    EXPECT_TRUE(ended.succeeded);
    ASSERT_EQ(ended.results.size(), 1u);
    EXPECT_EQ(ended.results[0].setting, (SettingAssignment{"$1", "40"}));
    EXPECT_TRUE(ended.keys.empty()) << "nobody gave $28 a value";
    EXPECT_TRUE(fs::exists(run.session().lastBackup()));
    EXPECT_FALSE(run.session().hasUnwrittenEdits());
    EXPECT_EQ(run.session().catalogue().find("$1")->value, "40");
}

TEST_F(SettingsSessionTest, RefreshKeepsOrReplacesTheUsersValues) {
    SessionOnBoard run("vexlo-board-sim", {}, folder_ / "backups");
    run.connect();
    ASSERT_TRUE(run.settle());
    run.edit("$1", "30");
    run.session().refresh(false, Clock::now());
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.session().cells()[run.row("$1")], "30");
    EXPECT_EQ(run.last().kept, 1u);
    EXPECT_TRUE(run.session().hasUnwrittenEdits());

    run.session().refresh(true, Clock::now());
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.session().cells()[run.row("$1")], "25");
    EXPECT_FALSE(run.session().hasUnwrittenEdits());
}

TEST_F(SettingsSessionTest, ABoardLeftInItsLoaderIsToldApartFromSilence) {
    struct Case {
        std::vector<std::string> options;
        bool reset;
        LoaderSign expected;
    };
    const Case cases[] = {
        {{}, true, LoaderSign::BootText},         // the ROM's boot text came
        {{"--silent"}, false, LoaderSign::None},  // nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "boot text" : "silent");
        SessionOnBoard run("vexlo-esp32-sim", c.options, folder_ / "backups");
        run.connect();
        if (c.reset)
            run.board().pressReset();
        ASSERT_TRUE(run.settle());
        ASSERT_EQ(run.last().kind, Kind::ListingSilent);
        EXPECT_EQ(run.last().loader, c.expected);

        // A write asked of such a board gets no backup, sends nothing and says the same.
        run.edit("$0", "12");
        run.session().write(Clock::now());
        ASSERT_TRUE(run.settle());
        ASSERT_EQ(run.last().kind, Kind::WriteStopped);
        EXPECT_EQ(run.last().stop, SettingsNotice::Stop::ListingSilent);
        EXPECT_EQ(run.last().loader, c.expected);
    }
}

TEST(ImportStartFolder, OpensInTheBackupsWhenTheUserHasNoSettingsFileOfTheirOwn) {
    const fs::path root = fs::temp_directory_path() / ("vexlo-import-" + std::to_string(getpid()));
    const fs::path own = root / "documents", backups = own / "vexlo-backups";
    fs::create_directories(backups);
    const auto touch = [](const fs::path& file) { std::ofstream(file) << "$0=10\n"; };
    EXPECT_EQ(importStartFolder(own, backups), std::nullopt);  // no backups yet
    touch(backups / "vexlo-settings-2026-01-02-0304.txt");
    touch(own / "notes.txt");
    EXPECT_EQ(importStartFolder(own, backups), backups);
    touch(own / "VexloConfig.nc");
    EXPECT_EQ(importStartFolder(own, backups), std::nullopt);  // the user's own file is there
    EXPECT_EQ(importStartFolder(root / "gone", backups), backups);
    fs::remove_all(root);
}

}  // namespace
}  // namespace vexlo::params
