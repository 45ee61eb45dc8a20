// A write that leaves out what the board already holds, against the simulated ESP32: through
// the flasher stub and through the ROM loader, a write cut short and started again, and the
// check of the whole image after the write.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "esp32/chip_tool.h"
#include "esp32_test_images.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using Bytes = vexlo::testing::ImageBytes;
using vexlo::testing::readFileBytes;
using vexlo::testing::SimProcess;
using vexlo::testing::writeFileBytes;

class JoiningSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        all_.append(text);
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        return all_;
    }

  private:
    mutable std::mutex mutex_;
    std::string all_;
};

class ChangedWriteAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override { sink(); }
    void TearDown() override { vexlo::app::installOutputSink(nullptr); }

    /// A fresh sink for the next run's texts.
    void sink() {
        sink_ = std::make_shared<JoiningSink>();
        vexlo::app::installOutputSink(sink_);
    }

    /// Starts the simulator on the test's flash file; its counters go to stats.txt.
    std::string startSim(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"--no-pacing", "--flash",
                                              (folder_ / "flash.bin").string(), "--stats",
                                              (folder_ / "stats.txt").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim_ = std::make_unique<SimProcess>("vexlo-esp32-sim", arguments);
        return sim_->devicePath();
    }

    /// The counters of the simulator's run, once it has stopped.
    std::map<std::string, std::string> stopSim() {
        sim_->stop();
        sim_.reset();
        std::map<std::string, std::string> stats;
        std::ifstream in(folder_ / "stats.txt");
        for (std::string line; std::getline(in, line);) {
            if (const auto at = line.find('='); at != std::string::npos)
                stats[line.substr(0, at)] = line.substr(at + 1);
        }
        return stats;
    }

    std::vector<std::string> writeVector(const std::string& port, bool noStub,
                                         std::vector<std::string> options = {}) {
        // The bootloader's header as the file has it: the board's bytes are the file's.
        std::vector<std::string> arguments = {"--port",  port,       "--baud",     "921600",
                                              "--after", "no_reset", "write_flash"};
        if (noStub)
            arguments.insert(arguments.begin(), "--no-stub");
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"0x0", (folder_ / "fw.bin").string()});
        return arguments;
    }

    Bytes flash() const { return readFileBytes(folder_ / "flash.bin"); }

    /// The board's flash: `image` at 0, erased after it.
    void boardHolds(const Bytes& image) {
        Bytes flash(4u << 20, 0xFF);
        std::copy(image.begin(), image.end(), flash.begin());
        writeFileBytes(folder_ / "flash.bin", flash);
    }

    vexlo::testing::TempFolder folder_;
    std::shared_ptr<JoiningSink> sink_;
    std::unique_ptr<SimProcess> sim_;
};

Bytes firmware(std::size_t size, std::uint32_t seed) {
    return vexlo::testing::bootableImage(size, vexlo::testing::firmwareLikeBytes(size, seed));
}

TEST_F(ChangedWriteAgainstSim, WritesOnlyTheSectorsTheBoardLacks) {
    const Bytes image = firmware(256 * 1024, 21);
    writeFileBytes(folder_ / "fw.bin", image);
    struct Case {
        const char* name;
        bool noStub;
        std::vector<std::string> options;
        std::size_t changedSectors;  // on the board, before the write
        const char* line;
        std::uint64_t programmed;
    };
    const Case cases[] = {
        {"the same image, stub",
         false,
         {},
         0,
         "256 KB to write: the board already holds all of it, so nothing was written.",
         0},
        {"the same image, ROM",
         true,
         {},
         0,
         "256 KB to write: the board already holds all of it, so nothing was written.",
         0},
        {"two sectors differ, stub",
         false,
         {},
         2,
         "256 KB to write: 248 KB already on the board, 8 KB written.",
         8192},
        {"two sectors differ, ROM",
         true,
         {},
         2,
         "256 KB to write: 248 KB already on the board, 8 KB written.",
         8192},
        {"--no-diff writes everything", false, {"--no-diff"}, 0, "", image.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes board = image;
        // Sectors inside probe blocks, apart: 0x13000 and 0x2A000.
        for (std::size_t i = 0; i < c.changedSectors; ++i)
            board[i == 0 ? 0x13010 : 0x2A800] ^= 0x5A;
        boardHolds(board);
        sink();
        const std::string port = startSim();
        ASSERT_NO_THROW(runFlashTool(writeVector(port, c.noStub, c.options), 0)) << sink_->all();
        const auto stats = stopSim();
        const std::string all = sink_->all();
        EXPECT_NE(all.find("Hash of data verified."), std::string::npos) << all;
        if (*c.line)
            EXPECT_NE(all.find(c.line), std::string::npos) << all;
        else
            EXPECT_EQ(all.find(" to write: "), std::string::npos) << all;
        EXPECT_EQ(all.find("Writing at") != std::string::npos, c.programmed > 0) << all;
        // The runs share one percentage, from 0 to 100.
        std::vector<int> percents;
        for (std::size_t at = all.find("Writing at"); at != std::string::npos;
             at = all.find("Writing at", at + 1)) {
            const std::size_t open = all.find('(', at);
            percents.push_back(std::stoi(all.substr(open + 1)));
        }
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << all;
        if (!percents.empty())
            EXPECT_EQ(percents.back(), 100) << all;
        EXPECT_EQ(std::stoull(stats.at("programmed_bytes")), c.programmed);
        const Bytes after = flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
    }
}

// Whatever the write stopped at, the next write finds where the board's flash stops matching and
// sends only the rest.
TEST_F(ChangedWriteAgainstSim, AWriteCutShortSendsOnlyWhatIsMissing) {
    const Bytes image = firmware(1u << 20, 22);
    writeFileBytes(folder_ / "fw.bin", image);
    boardHolds(firmware(1u << 20, 23));  // the firmware before the update
    for (const bool noStub : {false, true}) {
        SCOPED_TRACE(noStub ? "ROM loader" : "flasher stub");
        // Cut at about 60 % of the data blocks (16 KB compressed each through the stub, 1 KB
        // through the ROM).
        const std::string cut = noStub ? "400" : "25";
        const std::string port = startSim({"--vanish-after", cut});
        EXPECT_THROW(runFlashTool(writeVector(port, noStub), 0), SerialPortFailure);
        const auto cutStats = stopSim();
        const std::uint64_t firstTry = std::stoull(cutStats.at("programmed_bytes"));
        EXPECT_GT(firstTry, image.size() / 3);

        sink();
        startSim();
        ASSERT_NO_THROW(runFlashTool(writeVector(sim_->devicePath(), noStub), 0)) << sink_->all();
        const auto stats = stopSim();
        const std::uint64_t secondTry = std::stoull(stats.at("programmed_bytes"));
        EXPECT_LE(secondTry, image.size() - firstTry + 64 * 1024) << sink_->all();
        EXPECT_NE(sink_->all().find("already on the board"), std::string::npos);
        const Bytes after = flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
        boardHolds(firmware(1u << 20, 23));
    }
}

// After --erase-all the board is known to be erased: the image's erased sectors are not
// written, everything else is, and nothing of the board before is left.
TEST_F(ChangedWriteAgainstSim, AfterAWholeEraseOnlyWhatIsNotErasedIsWritten) {
    Bytes image = firmware(256 * 1024, 25);
    // An erased 64 KB in the application (--force: the image check would refuse it).
    std::fill(image.begin() + 0x20000, image.begin() + 0x30000, 0xFF);
    writeFileBytes(folder_ / "fw.bin", image);
    writeFileBytes(folder_ / "flash.bin", Bytes(4u << 20, 0x00));
    const std::string port = startSim();
    ASSERT_NO_THROW(runFlashTool(writeVector(port, false, {"--erase-all", "--force"}), 0))
        << sink_->all();
    const auto stats = stopSim();
    const std::string all = sink_->all();
    EXPECT_NE(all.find("Chip erase completed successfully"), std::string::npos) << all;
    // The erased 64 KB at least (the image's own erased gaps too) is left out.
    const std::uint64_t programmed = std::stoull(stats.at("programmed_bytes"));
    EXPECT_LE(programmed, image.size() - 0x10000);
    EXPECT_NE(
        all.find("256 KB to write: " + std::to_string(256 - programmed / 1024) +
                 " KB already on the board, " + std::to_string(programmed / 1024) + " KB written."),
        std::string::npos)
        << all;
    const Bytes after = flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + image.size(), after.end(),
                            [](std::uint8_t byte) { return byte == 0xFF; }));
}

// The check after the write covers the whole image, also what was left out: a chip whose writes
// also erase the sector after their region fails it, though that sector was not written.
TEST_F(ChangedWriteAgainstSim, TheWholeImageIsCheckedAfterTheWrite) {
    const Bytes image = firmware(256 * 1024, 24);
    writeFileBytes(folder_ / "fw.bin", image);
    Bytes board = image;
    board[0x13010] ^= 0x5A;
    boardHolds(board);
    const std::string port = startSim({"--erase-overrun"});
    try {
        runFlashTool(writeVector(port, false), 0);
        ADD_FAILURE() << "a damaged sector passed the check: " << sink_->all();
    } catch (const FatalError& error) {
        EXPECT_NE(std::string(error.what()).find("MD5 of file does not match data in flash"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vexlo::flashing
