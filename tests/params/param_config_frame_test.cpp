#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dcclient.h>
#include <wx/display.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <typeinfo>

#include "../serial/board_log.h"
#include "gui_test_env.h"
#include "params/param_config_frame.h"
#include "params/settings_catalogue.h"
#include "serial/port_choice.h"
#include "serial/port_list.h"
#include "support/sim_process.h"

using namespace std::chrono_literals;
using vexlo::params::ParamConfigFrame;
using vexlo::params::SettingRow;
using vexlo::params::SettingsCatalogue;
using vexlo::params::sourceSettingRows;
using vexlo::testing::FileDialogScript;
using vexlo::testing::MessageBoxRecorder;
using vexlo::testing::press;
using vexlo::testing::pumpFor;
using vexlo::testing::pumpUntil;
using vexlo::testing::SimProcess;
using vexlo::testing::TempAppFolders;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A board listing with all the settings of the window (so that every write can succeed).
std::string fullListing() {
    std::string text;
    for (const SettingRow& row : sourceSettingRows()) {
        std::string value = row.key == "$0" ? "10" : row.key == "$11" ? "0.010" : "0";
        if (row.key.size() == 4)
            value = "250.000";
        if (row.key == "$30")
            value = "1000";
        text += row.key + "=" + value + "\n";
    }
    return text;
}

/// A parameter window beside a simulated board whose port the window's list offers.
class ParamConfigFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vexlo-params-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        log_ = folder_ / "board.log";
        store_ = folder_ / "stored.txt";
        backups_ = folder_ / "backups";
    }

    void TearDown() override {
        if (frame_ != nullptr)
            frame_->Destroy();
        pumpFor(50ms);
        unsetenv(vexlo::serial::kExtraPortsVariable);
        board_.reset();
        fs::remove_all(folder_);
    }

    void startBoard(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--log", log_.string(), "--store", store_.string()});
        board_ = std::make_unique<SimProcess>("vexlo-board-sim", options);
        setenv(vexlo::serial::kExtraPortsVariable, board_->devicePath().c_str(), 1);
    }
    void startFullBoard(std::vector<std::string> options = {}) {
        fs::path listing = folder_ / "listing.txt";
        std::ofstream(listing) << fullListing();
        options.insert(options.end(), {"--settings", listing.string()});
        startBoard(options);
    }

    ParamConfigFrame* openWindow() {
        frame_ = new ParamConfigFrame(backups_);
        frame_->Show();
        return frame_;
    }

    /// Connects; the connect reads the board's listing at once.
    void connect() {
        ASSERT_TRUE(vexlo::serial::selectPort(frame_->choice_Com1, board_->devicePath()));
        press(frame_->button_status1);
        ASSERT_TRUE(frame_->isLinkOpen());
    }
    void connectAndRead() {
        connect();
        ASSERT_TRUE(pumpUntil([&] { return !frame_->isGettingConfig(); }));
    }

    std::string cell(const std::string& key, int column = 0) {
        return frame_->grid->GetCellValue(frame_->configdt.indexOf(key), column).utf8_string();
    }
    std::string stored(const std::string& key) { return frame_->configdt.find(key)->value; }

    /// Types a value into a value cell as the user does: select, edit, leave the editor.
    void edit(const std::string& key, const std::string& text, bool select = true) {
        wxGrid* grid = frame_->grid;
        int row = frame_->configdt.indexOf(key);
        if (select) {
            grid->SetGridCursor(row, 1);
            grid->SetGridCursor(row, 0);
        }
        grid->EnableCellEditControl();
        auto* editor = grid->GetCellEditor(row, 0);
        auto* control = dynamic_cast<wxTextCtrl*>(editor->GetControl());
        editor->DecRef();
        ASSERT_NE(control, nullptr);
        control->SetValue(wxString::FromUTF8(text));
        grid->DisableCellEditControl();
    }

    TempAppFolders folders_{"en"};
    std::vector<fs::path> backupFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(backups_))
            files.push_back(entry.path());
        return files;
    }
    std::vector<std::string> boardLog() const { return vexlo::testing::boardLogLines(log_); }

    fs::path folder_, log_, store_, backups_;
    std::unique_ptr<SimProcess> board_;
    ParamConfigFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(ParamConfigFrameTest, LaysOutTheGridAndResizesWithinItsLimits) {
    startBoard();
    ParamConfigFrame* frame = openWindow();
    EXPECT_EQ(frame->GetTitle(), "Parameter Configuration");
    EXPECT_EQ(frame->GetName(), "ParamConfigFrame");
    EXPECT_EQ(frame->GetSize(), wxSize(1200, 600));
    EXPECT_EQ(frame->GetMinSize(), wxSize(1200, 600));
    wxSize screen = wxDisplay(frame).GetClientArea().GetSize();
    EXPECT_EQ(frame->GetMaxSize(), wxSize(std::max(screen.x, 1200), std::max(screen.y, 600)));
    EXPECT_EQ(frame->staticText_Com1->GetName(), "staticText_ComPort");
    EXPECT_EQ(frame->choice_Com1->GetName(), "choice_ComPort");
    EXPECT_TRUE(frame->button_status1->IsShown());
    EXPECT_FALSE(frame->button_stop->IsShown());
    EXPECT_EQ(frame->button_write->GetBackgroundColour(), wxColour("#707070"));
    EXPECT_EQ(frame->button_refresh->GetBackgroundColour(), wxColour("#707070"));
    EXPECT_EQ(frame->button_export->GetBackgroundColour(), wxColour("#1fbfc0"));

    wxGrid* grid = frame->grid;
    ASSERT_EQ(grid->GetNumberRows(), 35);
    ASSERT_EQ(grid->GetNumberCols(), 4);
    const char* titles[] = {"Value", "Parameter", "Unit", "Description"};
    const int widths[] = {100, 200, 300};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(grid->GetColLabelValue(column), titles[column]);
        if (column < 3)
            EXPECT_EQ(grid->GetColSize(column), widths[column]);
    }
    // The description column takes the width the others leave: no horizontal scroll bar.
    const auto checkFits = [&] {
        int columns = grid->GetRowLabelSize();
        for (int column = 0; column < 4; ++column)
            columns += grid->GetColSize(column);
        EXPECT_LE(columns, grid->GetClientSize().x);
        EXPECT_GE(columns, grid->GetClientSize().x - 40);
    };
    checkFits();
    wxClientDC dc(grid->GetGridWindow());
    for (int row = 0; row < 35; ++row) {
        const SettingRow& source = sourceSettingRows()[row];
        EXPECT_EQ(grid->GetRowLabelValue(row).utf8_string(), source.key);
        // Each row as tall as its wrapped description, so that every word of it shows.
        wxGridCellAttr* attr = grid->GetOrCreateCellAttr(row, 3);
        wxGridCellRenderer* wrap = grid->GetCellRenderer(row, 3);
        EXPECT_GE(grid->GetRowSize(row),
                  wrap->GetBestHeight(*grid, *attr, dc, row, 3, grid->GetColSize(3)))
            << source.key;
        wrap->DecRef();
        attr->DecRef();
        EXPECT_EQ(grid->GetCellValue(row, 0), "");  // unknown until the board lists it
        EXPECT_EQ(grid->GetCellValue(row, 3).utf8_string(), source.description);
        EXPECT_FALSE(grid->IsReadOnly(row, 0));
        for (int column = 1; column < 4; ++column)
            EXPECT_TRUE(grid->IsReadOnly(row, column));
        int horizontal = 0, vertical = 0;
        grid->GetCellAlignment(row, 2, &horizontal, &vertical);
        EXPECT_EQ(horizontal, wxALIGN_CENTRE);
        EXPECT_EQ(vertical, wxALIGN_CENTRE);
    }
    for (int column = 0; column < 4; ++column) {
        wxGridCellRenderer* renderer = grid->GetCellRenderer(5, column);
        EXPECT_NE(dynamic_cast<wxGridCellAutoWrapStringRenderer*>(renderer), nullptr)
            << typeid(*renderer).name();
        renderer->DecRef();
    }

    // The grid takes the height the two rows of controls leave; the frame stays within limits.
    wxSize gridBefore = grid->GetSize();
    frame->SetSize(wxSize(1250, 800));
    pumpFor(50ms);
    EXPECT_EQ(grid->GetSize().y - gridBefore.y, 200);
    EXPECT_EQ(grid->GetSize().x - gridBefore.x, 50);
    checkFits();

    // As many rows as the window has room for, and the wheel moves one row per notch.
    int shown = 0;
    for (int row = 0; row < 35; ++row)
        shown += grid->CellToRect(row, 0).GetBottom() < grid->GetGridWindow()->GetClientSize().y;
    EXPECT_GE(shown, 7);
    auto wheel = [&](int notches) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        event.m_wheelDelta = 120;
        event.m_wheelRotation = -120 * notches;
        grid->GetGridWindow()->GetEventHandler()->ProcessEvent(event);
        return frame->grid->firstRowInView();
    };
    EXPECT_EQ(wheel(1), 1);
    EXPECT_EQ(wheel(1), 2);
    EXPECT_EQ(wheel(-1), 1);
    EXPECT_EQ(wheel(-5), 0);
    frame->SetSize(wxSize(800, 400));
    EXPECT_EQ(frame->GetSize(), wxSize(1200, 600));
    frame->SetSize(wxSize(5000, 5000));
    EXPECT_EQ(frame->GetSize(), frame->GetMaxSize());
}

TEST_F(ParamConfigFrameTest, ShowsTheCatalogueInTheInterfaceLanguage) {
    TempAppFolders chinese("zh_CN");
    startBoard();
    ParamConfigFrame* frame = openWindow();
    EXPECT_EQ(frame->grid->GetColLabelValue(0).utf8_string(), "值");
    EXPECT_EQ(frame->button_write->GetLabel().utf8_string(), "写入");
    for (std::size_t i = 0; i < frame->configdt.size(); ++i) {
        const SettingRow& row = frame->configdt[i];
        const SettingRow& source = sourceSettingRows()[i];
        EXPECT_EQ(row.key, source.key);
        EXPECT_EQ(row.value, "");
        // Every label, unit and description has its Chinese text in the catalog.
        EXPECT_NE(row.label, source.label);
        EXPECT_NE(row.unit, source.unit) << source.unit;
        EXPECT_NE(row.description, source.description) << source.key;
    }
    EXPECT_EQ(frame->configdt.find("$0")->label, "步进脉冲时间");

    // The range reads as a Chinese sentence, not with an English "and" inside.
    MessageBoxRecorder messages;
    edit("$0", "20");
    EXPECT_EQ(messages.lastText(), "请输入 5 到 15 之间的数值");
}

TEST_F(ParamConfigFrameTest, ConnectFillsTheGridWithWhatTheBoardLists) {
    // Classic Grbl lists $32 and lacks $28; LF line ends; replies in small pieces.
    startBoard({"--classic", "--lf", "--split", "7"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    press(frame->button_refresh);
    EXPECT_EQ(messages.lastText(), "Please connect first");
    press(frame->button_write);
    EXPECT_EQ(messages.lastText(), "Please connect first");
    messages.clear();

    frame->configdt.setValue("$28", "5000");
    frame->refreshGrid();
    connect();
    EXPECT_FALSE(frame->button_status1->IsShown());
    EXPECT_TRUE(frame->button_stop->IsShown());
    EXPECT_EQ(frame->button_write->GetBackgroundColour(), wxColour("#39d919"));
    EXPECT_EQ(frame->button_refresh->GetBackgroundColour(), wxColour("#1fbfc0"));
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }));
    EXPECT_EQ(cell("$0"), "10");
    EXPECT_EQ(cell("$11"), "0.010");
    EXPECT_EQ(cell("$132"), "50.000");
    // Not listed: not on this board, whatever the window held for it before.
    EXPECT_EQ(cell("$28"), "Not on this board");
    EXPECT_TRUE(frame->grid->IsReadOnly(frame->configdt.indexOf("$28"), 0));
    EXPECT_EQ(frame->statusText(), "Settings read from the board: 34. Not on this board: $28.");
    EXPECT_EQ(stored("$24"), "25.000");
    EXPECT_TRUE(frame->recvString().empty());

    // Refresh with unwritten edits asks first: keep them, or take what the board holds.
    edit("$1", "30");
    EXPECT_EQ(cell("$1"), "30");
    for (bool replace : {false, true}) {
        vexlo::testing::QuestionScript questions({replace});
        press(frame->button_refresh);
        ASSERT_EQ(questions.asked().size(), 1u);
        EXPECT_NE(questions.asked()[0].find("Replace them with the board's values?"),
                  std::string::npos);
        ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }));
        EXPECT_EQ(cell("$1"), replace ? "25" : "30");
    }
    {
        vexlo::testing::QuestionScript questions({});  // nothing unwritten: nothing asked
        press(frame->button_refresh);
        ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }));
    }
    EXPECT_TRUE(messages.messages().empty());

    press(frame->button_stop);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_TRUE(frame->button_status1->IsShown());
}

TEST_F(ParamConfigFrameTest, ChecksEachEditedCell) {
    startBoard();
    openWindow();
    MessageBoxRecorder messages;
    struct Case {
        const char* key;
        const char* typed;
        const char* message;
        const char* cell;
    };
    // A refused value gives way to the cell's previous value.
    const Case cases[] = {
        {"$0", "12", "", "12"},
        {"$0", "20", "Please change value between 5 and 15", "12"},
        {"$0", "2", "Please change value between 5 and 15", "12"},
        {"$0", "abc", "Please change value between 5 and 15", "12"},
        {"$0", "10.5", "Please input a whole number", "10.5"},
        {"$11", "0.2", "Please change value between 0 and 0.1", ""},
        {"$24", "1e3", "", "1e3"},
        {"$4", "1", "", "1"},
        {"$4", "2", "Please change value 0 or 1, 0 for false and 1 for true", "1"},
        {"$4", "1.0", "Please change value 0 or 1, 0 for false and 1 for true", "1"},
        {"$10", "abc", "Please change value 0 or 1, 0 for false and 1 for true", ""},
        {"$10", "1", "", "1"},
        {"$1", "30", "", "30"},
        {"$1", "", "Please input value", ""},
        // Zero steps per mm, rate, acceleration or laser power would stop the machine.
        {"$100", "80", "", "80"},
        {"$100", "0", "Please enter a value above 0 and at most 10000", "80"},
        {"$110", "0.000", "Please enter a value above 0 and at most 10000", ""},
        {"$122", "-5", "Please enter a value above 0 and at most 10000", ""},
        {"$30", "0", "Please enter a value above 0 and at most 10000", ""},
        {"$31", "0", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
        messages.clear();
        edit(c.key, c.typed);
        EXPECT_EQ(messages.lastText(), c.message);
        EXPECT_EQ(cell(c.key), c.cell);
        EXPECT_EQ(stored(c.key), "");  // the check never touches the catalogue
    }
    for (const auto& message : messages.messages())
        EXPECT_EQ(message.caption, "Parameter Configuration");

    // A second change without selecting a cell in between is not checked.
    messages.clear();
    edit("$2", "9");
    EXPECT_EQ(cell("$2"), "");
    edit("$2", "9", false);
    EXPECT_EQ(cell("$2"), "9");
    EXPECT_EQ(messages.messages().size(), 1u);
}

TEST_F(ParamConfigFrameTest, WritesOneLineAtATimeAndReportsSuccess) {
    // 128-byte input buffer; every stored setting stalls the line.
    startFullBoard({"--small-buffer"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$20", "1");
    edit("$22", "1");
    edit("$0", "12");
    edit("$110", "3000");
    ASSERT_TRUE(messages.messages().empty()) << messages.lastText();

    press(frame->button_write);
    EXPECT_TRUE(frame->isWritingConfig());
    press(frame->button_refresh);
    EXPECT_EQ(messages.lastText(),
              "Settings are being written; please refresh when the write has finished");
    messages.clear();
    {
        vexlo::testing::QuestionScript questions({false});
        EXPECT_FALSE(frame->Close()) << "closing mid-write asks first; answered no, it goes on";
        ASSERT_EQ(questions.asked().size(), 1u);
        EXPECT_NE(questions.asked()[0].find("still being written"), std::string::npos);
    }
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText(), "Write succeeded");

    // A fresh listing for the backup, then one line per changed setting, homing before soft
    // limits; the board stored every value.
    EXPECT_EQ(boardLog(),
              (std::vector<std::string>{"$$", "$$", "$0=12", "$22=1", "$20=1", "$110=3000"}));
    std::string board = readFile(store_);
    EXPECT_NE(board.find("$20=1"), std::string::npos);
    EXPECT_NE(board.find("$110=3000.000"), std::string::npos);
    EXPECT_EQ(stored("$0"), "12");
    EXPECT_EQ(stored("$110"), "3000");
}

TEST_F(ParamConfigFrameTest, ReportsTheSettingsTheBoardRefused) {
    // Classic Grbl has no $28: its listing lacks it, so it is not sent.
    startBoard({"--classic"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$1", "40");
    edit("$24", "1e3");  // passes the check, but the firmware reads no exponent
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write failed\nSettings written: 1 / 2\n$24: error:2");
    EXPECT_EQ(stored("$1"), "40");
    EXPECT_EQ(stored("$28"), "");
    EXPECT_EQ(stored("$24"), "25.000");
    for (const std::string& line : vexlo::testing::boardLogLines(log_))
        EXPECT_NE(line.rfind("$28=", 0), 0u);
}

TEST_F(ParamConfigFrameTest, AWriteReportNamesOnlySettingsTheUserGaveValues) {
    startBoard({"--classic"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$1", "40");
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");  // $28, never touched, is not named
    EXPECT_EQ(stored("$1"), "40");
    EXPECT_EQ(boardLog(), (std::vector<std::string>{"$$", "$$", "$1=40"}));
}

TEST_F(ParamConfigFrameTest, ABoardThatDoesNotListItsSettingsGetsNoWrite) {
    // Without the board's listing there is no backup, and without a backup nothing is sent.
    startBoard({"--classic", "--no-listing-ok"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connect();
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }, 20s));
    edit("$0", "12");
    messages.clear();
    press(frame->button_write);
    EXPECT_TRUE(frame->isWritingConfig());
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 20s));
    const std::string why =
        "Nothing was written: the board did not send its settings (no ok within 5 seconds), so "
        "no backup could be made.";
    const std::string justFlashed =
        "A board just flashed may still be in its loader (download mode): restart it with its "
        "EN/RST button, or switch the laser off and on again, then connect again.";
    EXPECT_EQ(messages.lastText(), why + "\n" + justFlashed);
    EXPECT_EQ(frame->statusText().utf8_string(), why);
    EXPECT_EQ(boardLog(), (std::vector<std::string>{"$$", "$$"}));
    EXPECT_FALSE(fs::exists(backups_));
    EXPECT_EQ(stored("$0"), "");
}

TEST_F(ParamConfigFrameTest, ChecksEveryValueBeforeWritingAndSendsNothingOnAFailure) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    const std::size_t logged = vexlo::testing::boardLogLines(log_).size();
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"$2", "8", "$2 must between 0 and 7"},
        {"$11", "abc", "$11 must between 0 and 0.1"},
        {"$13", "1.0", "$13 must 0 or 1, 0 for false and 1 for true"},
        {"$24", "", "Please input value"},
        {"$101", "0", "$101 must be above 0 and at most 10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        frame->refreshGrid();
        frame->grid->SetCellValue(0, 0, "7");
        frame->grid->SetCellValue(frame->configdt.indexOf(c.key), 0, c.value);
        press(frame->button_write);
        EXPECT_EQ(messages.lastText(), c.message);
        EXPECT_FALSE(frame->isWritingConfig());
        EXPECT_EQ(stored("$0"), "10");  // nothing taken before the board accepted it
    }
    pumpFor(200ms);
    EXPECT_EQ(vexlo::testing::boardLogLines(log_).size(), logged);
}

TEST_F(ParamConfigFrameTest, ABoardThatResetsWhenItsPortOpensIsAskedAgainAfterItsBanner) {
    // Boards with auto-reset lose the listing request sent on connect and print their banner.
    startBoard({"--classic", "--reset-on-open", "400"});
    openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    EXPECT_EQ(cell("$0"), "10");
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
}

TEST_F(ParamConfigFrameTest, ABoardThatNeverEndsItsListingIsReportedAfterATimeout) {
    startFullBoard({"--no-listing-ok"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connect();
    pumpFor(300ms);
    EXPECT_TRUE(frame->isGettingConfig());
    press(frame->button_write);
    EXPECT_EQ(messages.lastText(),
              "The board's settings are being read; please write when the reading has finished");
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }, 20s));
    EXPECT_EQ(messages.lastText(),
              "The board did not send its settings (no ok within 5 seconds). Check the "
              "connection, then press Refresh to try again.\nA board just flashed may still be in "
              "its loader (download mode): restart it with its EN/RST button, or switch the laser "
              "off and on again, then connect again.");
    EXPECT_EQ(cell("$0"), "");  // an unfinished listing changes nothing
    press(frame->button_refresh);
    EXPECT_TRUE(frame->isGettingConfig());
}

TEST_F(ParamConfigFrameTest, ABoardThatVanishesDuringAWriteEndsItAsFailed) {
    startFullBoard({"--small-buffer", "--unplug-after", "4"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$0", "12");
    edit("$1", "5");
    edit("$2", "3");
    edit("$3", "3");
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    // The board took "$$", "$$" and "$0=12", then vanished at "$1=5".
    EXPECT_EQ(messages.lastText(),
              "Write failed\nThe connection was closed\nSettings written: 1 / 4\n$1: the board "
              "did not answer\nNot sent: $2, $3");
    EXPECT_NE(frame->statusText().utf8_string().find(frame->lastBackup().string()),
              std::string::npos);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_TRUE(frame->button_status1->IsShown());
}

TEST_F(ParamConfigFrameTest, ExportsAndImportsTheSettingsFile) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$1", "33");
    edit("$3", "");
    messages.clear();
    const fs::path file = folder_ / "VexloConfig.nc";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_export);
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_TRUE(dialogs.asked()[0].save);
        EXPECT_EQ(dialogs.asked()[0].defaultFile, "VexloConfig.nc");
        EXPECT_EQ(dialogs.asked()[0].wildcard, "nc file (*nc*)|*nc*");
        EXPECT_EQ(dialogs.asked()[0].message, "Choose your configuration file");
    }
    // The emptied value is no value: it is left out, and a backup that lacks it says so.
    const std::string text = readFile(file);
    EXPECT_EQ(text.rfind("$0=10 (Step pulse time)\n$1=33 (Step idle delay)\n$2=0 (Step pulse "
                         "invert)\n$4=0 (Invert step enable pin)\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
    const std::string exported = "Settings exported to " + file.string() + ": 34.";
    EXPECT_EQ(messages.lastText(),
              exported +
                  "\nThese settings have no value and were not exported: $3.\nFor a complete "
                  "backup, connect to the board first so that its settings are read (or press "
                  "Refresh).");
    EXPECT_EQ(frame->statusText().utf8_string(),
              exported + " These settings have no value and were not exported: $3.");
    messages.clear();

    // Import gives back the grid as exported, over later edits; the board's value comes back
    // where the file has none.
    edit("$1", "44");
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_inport);
        EXPECT_FALSE(dialogs.asked()[0].save);
        // The window's own files: exports and the backups of its writes.
        EXPECT_EQ(dialogs.asked()[0].wildcard,
                  "Settings files and backups (*nc*, *.txt)|*nc*;*.txt|Settings backups "
                  "(*.txt)|*.txt|Exported settings (*nc*)|*nc*");
    }
    EXPECT_EQ(cell("$1"), "33");
    EXPECT_EQ(cell("$3"), "0");
    EXPECT_EQ(stored("$1"), "33");
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
    EXPECT_EQ(frame->statusText().utf8_string(),
              "Settings imported from " + file.string() +
                  ": 34. Nothing is written to the board until you press Write.");

    // A saved board listing (no labels), CR-only lines, spaces, unknown keys, a line without "=".
    const fs::path listing = folder_ / "backup.nc";
    std::ofstream(listing, std::ios::binary) << "$0 = 8\r$1=2 5\r$32=1\r$103=80.000\rok\r";
    {
        FileDialogScript dialogs({listing.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(cell("$0"), "8");
    EXPECT_EQ(cell("$1"), "25");
    EXPECT_EQ(messages.lastText(),
              "Settings imported: 3\nKeys not in the settings list (skipped): $103\n"
              "Lines without key=value (skipped): 1");
    EXPECT_EQ(cell("$32"), "1");
    EXPECT_EQ(messages.messages().size(), 1u);
    messages.clear();

    // Nothing usable, not text, too large, cancelled: a message (or nothing) and no change.
    edit("$2", "5");
    const fs::path noSettings = folder_ / "notes.nc", binary = folder_ / "image.nc",
                   huge = folder_ / "huge.nc";
    std::ofstream(noSettings) << "hello\n$999=1\n";
    std::ofstream(binary, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
    std::ofstream(huge) << std::string(2 * 1024 * 1024, '$');
    const std::pair<fs::path, std::string> bad[] = {
        {noSettings, "The file holds no usable setting; nothing was imported: "},
        {binary, "This is not a text file and cannot be imported: "},
        {huge, "The file is too large for a settings file (at most 1 MB): "},
        {folder_ / "missing.nc", "Cannot read the file: "},
    };
    for (const auto& [path, message] : bad) {
        SCOPED_TRACE(path.string());
        FileDialogScript dialogs({path.string()});
        press(frame->button_inport);
        EXPECT_EQ(messages.lastText().rfind(message + path.string(), 0), 0u) << messages.lastText();
        EXPECT_EQ(cell("$2"), "5");
    }
    messages.clear();
    {
        FileDialogScript dialogs({std::nullopt, std::nullopt});
        press(frame->button_inport);
        press(frame->button_export);
    }
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(cell("$2"), "5");

    // An export into a folder that does not exist says so.
    const fs::path nowhere = folder_ / "gone" / "VexloConfig.nc";
    {
        FileDialogScript dialogs({nowhere.string()});
        press(frame->button_export);
    }
    EXPECT_EQ(messages.lastText().rfind("Cannot write the file: " + nowhere.string() + "\n", 0), 0u)
        << messages.lastText();
}

TEST_F(ParamConfigFrameTest, AWriteBacksUpTheBoardFirstAndTheBackupPutsItBack) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    edit("$1", "33");
    edit("$110", "3000");
    edit("$24", "0.000");  // the board's value in another form: nothing to write
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");
    // The board is read afresh for the backup; then only what differs is sent.
    EXPECT_EQ(boardLog(), (std::vector<std::string>{"$$", "$$", "$1=33", "$110=3000"}));

    const fs::path backup = frame->lastBackup();
    EXPECT_EQ(backupFiles(), std::vector<fs::path>{backup});
    EXPECT_TRUE(std::regex_match(backup.filename().string(),
                                 std::regex(R"(vexlo-settings-\d{4}-\d\d-\d\d-\d{4}\.txt)")))
        << backup;
    EXPECT_EQ(frame->statusText().utf8_string(),
              "2 settings written. The previous settings are backed up in " + backup.string());
    const std::string saved = readFile(backup);
    EXPECT_EQ(saved.rfind("$0=10 (Step pulse time)\n$1=0 (Step idle delay)\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("$110=250.000 (X-axis maximum rate)\n"), std::string::npos);

    // Nothing differs any more: nothing is sent and no backup is made.
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(),
              "Nothing needed writing: the board already holds every value of the grid.");
    EXPECT_EQ(boardLog().size(), 5u);
    EXPECT_EQ(backupFiles().size(), 1u);

    // Importing the backup and writing it puts the board back; that write has its own backup.
    {
        FileDialogScript dialogs({backup.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(cell("$1"), "0");
    EXPECT_EQ(cell("$110"), "250.000");
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");
    const std::vector<std::string> log = boardLog();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"$1=0", "$110=250.000"}));
    const std::string board = readFile(store_);
    EXPECT_NE(board.find("$1=0\n"), std::string::npos);
    EXPECT_NE(board.find("$110=250.000\n"), std::string::npos);
    EXPECT_EQ(backupFiles().size(), 2u);
    EXPECT_NE(frame->lastBackup(), backup);
    EXPECT_NE(readFile(frame->lastBackup()).find("$1=33 "), std::string::npos);
    EXPECT_EQ(readFile(backup), saved);

    // A backup that cannot be saved stops the write before anything is sent.
    fs::remove_all(backups_);
    std::ofstream(backups_) << "in the way";
    edit("$1", "7");
    const std::size_t logged = boardLog().size();
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(
        messages.lastText().rfind("Nothing was written: the backup file " + backups_.string() +
                                      " could not be "
                                      "written: ",
                                  0),
        0u)
        << messages.lastText();
    EXPECT_EQ(boardLog().size(), logged + 1);  // the listing request alone
    EXPECT_EQ(stored("$1"), "0");
}

TEST_F(ParamConfigFrameTest, MarksTheCellsThatDifferFromTheBoardUntilWritten) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    using Mark = ParamConfigFrame::CellMark;
    auto mark = [&](const std::string& key) {
        return frame->cellMark(frame->configdt.indexOf(key));
    };
    auto tip = [&](const std::string& key) {
        return frame->cellTip(frame->configdt.indexOf(key)).utf8_string();
    };
    auto background = [&](const std::string& key) {
        return frame->grid->GetCellBackgroundColour(frame->configdt.indexOf(key), 0);
    };
    const wxColour plain = frame->grid->GetDefaultCellBackgroundColour();

    edit("$1", "33");
    EXPECT_EQ(mark("$1"), Mark::None);  // the board's values are not known yet
    connectAndRead();
    edit("$1", "33");
    edit("$24", "0.0");  // the board's value, typed otherwise
    EXPECT_EQ(mark("$1"), Mark::Changed);
    EXPECT_EQ(tip("$1"), "On the board: 0");
    EXPECT_NE(background("$1"), plain);
    EXPECT_EQ(mark("$24"), Mark::None);
    EXPECT_EQ(tip("$24"), "");
    EXPECT_EQ(background("$24"), plain);

    // Imported values are marked too; values no row allows are marked apart and named.
    const fs::path file = folder_ / "edited.nc";
    std::ofstream(file) << "$2=5\n$110=250\n$0=20\n$4=3\n";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(messages.lastText(),
              "Settings imported: 4\nThese imported values are not allowed; they are marked in "
              "the grid, correct them before writing:\n$0=20 (whole numbers from 5 to 15)\n$4=3 "
              "(0 or 1)");
    EXPECT_EQ(mark("$2"), Mark::Changed);
    EXPECT_EQ(mark("$110"), Mark::None);
    EXPECT_EQ(mark("$1"), Mark::None);  // the import put back the unwritten edit
    EXPECT_EQ(mark("$0"), Mark::Invalid);
    EXPECT_EQ(tip("$0"), "Allowed: whole numbers from 5 to 15\nOn the board: 10");
    EXPECT_NE(background("$0"), background("$2"));

    edit("$0", "12");
    edit("$4", "1");
    EXPECT_EQ(mark("$0"), Mark::Changed);
    EXPECT_EQ(mark("$4"), Mark::Changed);
    messages.clear();
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");
    for (int row = 0; row < frame->grid->GetNumberRows(); ++row) {
        EXPECT_EQ(frame->cellMark(row), Mark::None) << row;
        EXPECT_EQ(frame->grid->GetCellBackgroundColour(row, 0), plain) << row;
    }

    // A new listing that takes the board's values clears the marks of unwritten edits as well.
    edit("$5", "1");
    EXPECT_EQ(mark("$5"), Mark::Changed);
    vexlo::testing::QuestionScript questions({true});
    press(frame->button_refresh);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }));
    EXPECT_EQ(mark("$5"), Mark::None);
}

TEST_F(ParamConfigFrameTest, SaysWhenThePortIsGoneOrTheBoardIsUnplugged) {
    // The board vanishes once it has received the listing request; its port is a link that
    // goes with it (a pseudo-terminal's own name could come back for another program).
    const fs::path port = folder_ / "ttyBoard";
    startBoard({"--unplug-after", "1", "--link", port.string()});
    setenv(vexlo::serial::kExtraPortsVariable, port.c_str(), 1);
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    ASSERT_TRUE(frame->choice_Com1->SetStringSelection(port.string()));
    press(frame->button_status1);
    ASSERT_TRUE(frame->isLinkOpen());
    ASSERT_TRUE(pumpUntil([&] { return !frame->isLinkOpen(); }));
    pumpFor(100ms);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.lastText().rfind("The connection to the board was lost (", 0), 0u)
        << messages.lastText();
    EXPECT_TRUE(frame->button_status1->IsShown());

    // Its port has gone: a connect says so.
    messages.clear();
    press(frame->button_status1);
    EXPECT_FALSE(frame->isLinkOpen());
    EXPECT_EQ(messages.lastText(), "The port " + port.string() +
                                       " is no longer there (was the board unplugged?). Plug the "
                                       "board in, then open the port list and choose its port "
                                       "again.");
    EXPECT_EQ(frame->statusText().utf8_string(), messages.lastText());

    frame->choice_Com1->SetSelection(wxNOT_FOUND);
    press(frame->button_status1);
    EXPECT_EQ(messages.lastText(),
              "No port is chosen. Plug the board in, then open the port list and choose its port.");
}

TEST_F(ParamConfigFrameTest, BeforeAListingNothingIsExportedOrWrittenAndAPartialImportIsSaidSo) {
    // Connected, but the board never ends its listing: nothing is known of its settings.
    startFullBoard({"--no-listing-ok"});
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    const fs::path file = folder_ / "backup.nc";
    const std::string noExport =
        "Nothing to export yet: no value has been read from the board, imported or typed. "
        "Connect to the board first so that its settings are read (or press Refresh).";
    auto exportAsked = [&] {
        FileDialogScript dialogs({file.string()});
        press(frame->button_export);
        return !dialogs.asked().empty();
    };
    EXPECT_FALSE(exportAsked());
    EXPECT_EQ(messages.lastText(), noExport);
    EXPECT_EQ(frame->statusText(), noExport);

    connect();
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }, 20s));
    messages.clear();
    press(frame->button_write);
    EXPECT_EQ(messages.lastText(),
              "Nothing to write yet: no value has been read from the board or imported. Press "
              "Refresh to read the board's settings, or import a settings file.");
    EXPECT_FALSE(frame->isWritingConfig());
    EXPECT_FALSE(exportAsked());
    EXPECT_EQ(messages.lastText(), noExport);
    pumpFor(200ms);
    EXPECT_EQ(boardLog(), std::vector<std::string>{"$$"});  // the connect's request alone
    EXPECT_FALSE(fs::exists(file));
    for (int row = 0; row < frame->grid->GetNumberRows(); ++row)
        EXPECT_EQ(frame->grid->GetCellValue(row, 0), "") << row;

    // Two imported settings are all that is known: only they are exported, and it is said.
    const fs::path partial = folder_ / "two.nc";
    std::ofstream(partial) << "$1=33 (Step idle delay)\n$100=80\n";
    {
        FileDialogScript dialogs({partial.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(frame->statusText().utf8_string(),
              "Settings imported from " + partial.string() +
                  ": 2. Nothing is written to the board until you press Write.");
    messages.clear();
    EXPECT_TRUE(exportAsked());
    EXPECT_EQ(readFile(file), "$1=33 (Step idle delay)\n$100=80 (X-axis travel resolution)\n");
    EXPECT_EQ(messages.lastText().rfind("Settings exported to " + file.string() +
                                            ": 2.\nThese settings have no value and were not "
                                            "exported: $0, $2, $3, ",
                                        0),
              0u)
        << messages.lastText();
}

TEST_F(ParamConfigFrameTest, AnImportBeforeTheBoardIsReadIsKeptAndWritten) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    const fs::path file = folder_ / "two.nc";
    std::ofstream(file) << "$1=33\n$100=80\n";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_inport);
    }
    edit("$2", "3");
    connectAndRead();
    // The board fills what nobody gave a value; the user's values stay, marked.
    EXPECT_EQ(cell("$0"), "10");
    EXPECT_EQ(cell("$1"), "33");
    EXPECT_EQ(cell("$2"), "3");
    EXPECT_EQ(cell("$100"), "80");
    using Mark = ParamConfigFrame::CellMark;
    EXPECT_EQ(frame->cellMark(frame->configdt.indexOf("$100")), Mark::Changed);
    EXPECT_EQ(frame->statusText(),
              "Settings read from the board: 35. Values you typed or imported are kept and "
              "marked (3); they reach the board when you press Write.");

    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");
    EXPECT_EQ(boardLog(), (std::vector<std::string>{"$$", "$$", "$1=33", "$2=3", "$100=80"}));

    // Refresh, answered so, puts the board's values everywhere.
    edit("$1", "44");
    vexlo::testing::QuestionScript questions({true});
    press(frame->button_refresh);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isGettingConfig(); }));
    EXPECT_EQ(cell("$1"), "33");
}

TEST_F(ParamConfigFrameTest, ASettingTheBoardDoesNotListIsNeitherExportedNorImported) {
    startBoard({"--classic"});  // classic Grbl has no $28
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    const int row28 = frame->configdt.indexOf("$28");
    EXPECT_EQ(frame->cellMark(row28), ParamConfigFrame::CellMark::Absent);
    EXPECT_EQ(frame->cellTip(row28), "The board's listing does not have this setting");

    const fs::path file = folder_ / "classic.nc";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_export);
    }
    EXPECT_TRUE(messages.messages().empty()) << messages.lastText();
    const std::string text = readFile(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
    EXPECT_EQ(text.find("$28="), std::string::npos);
    EXPECT_NE(text.find("$27=1.000 (Homing switch pull-off distance)\n$30=1000 "),
              std::string::npos);
    EXPECT_EQ(frame->statusText().utf8_string(),
              "Settings exported to " + file.string() + ": 34. Not on this board: $28.");

    std::ofstream(file) << "$28=1000\n$1=30\n";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(messages.lastText(), "Settings imported: 1\nNot on this board (not imported): $28");
    EXPECT_EQ(cell("$28"), "Not on this board");
    EXPECT_EQ(cell("$1"), "30");
}

TEST_F(ParamConfigFrameTest, ZeroStepsPerMillimetreIsRefusedOnImport) {
    startFullBoard();
    ParamConfigFrame* frame = openWindow();
    MessageBoxRecorder messages;
    connectAndRead();
    const fs::path file = folder_ / "zeros.nc";
    std::ofstream(file) << "$100=0 (X-axis travel resolution)\n$101=0.000\n$1=30\n";
    {
        FileDialogScript dialogs({file.string()});
        press(frame->button_inport);
    }
    EXPECT_EQ(messages.lastText(),
              "Settings imported: 3\nThese imported values are not allowed; they are marked in "
              "the grid, correct them before writing:\n$100=0 (above 0 and at most 10000)\n"
              "$101=0.000 (above 0 and at most 10000)");
    EXPECT_EQ(frame->cellMark(frame->configdt.indexOf("$100")),
              ParamConfigFrame::CellMark::Invalid);

    press(frame->button_write);
    EXPECT_EQ(messages.lastText(), "$100 must be above 0 and at most 10000");
    EXPECT_FALSE(frame->isWritingConfig());
    pumpFor(200ms);
    EXPECT_EQ(boardLog(), std::vector<std::string>{"$$"});

    edit("$100", "80");
    edit("$101", "80");
    press(frame->button_write);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isWritingConfig(); }, 30s));
    EXPECT_EQ(messages.lastText(), "Write succeeded");
    EXPECT_EQ(boardLog(), (std::vector<std::string>{"$$", "$$", "$1=30", "$100=80", "$101=80"}));
}
