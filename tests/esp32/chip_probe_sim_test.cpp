// The light chip probe and the simulated chip's board swaps, on a pseudo-terminal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/output_sink.h"
#include "esp32/chip_probe.h"
#include "esp32/chip_tool.h"
#include "esp32_test_images.h"
#include "serial/serial_port.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexlo::testing::ImageBytes;
using vexlo::testing::readFileBytes;
using vexlo::testing::SimProcess;
using Outcome = ChipLook::Outcome;

class QuietSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override { all += text; }
    std::string all;
};

class ChipProbeAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override { vexlo::app::installOutputSink(sink_); }
    void TearDown() override {
        vexlo::app::installOutputSink(nullptr);
        sim_.reset();
    }

    const std::string& startSim(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"--no-pacing",
                                              "--flash",
                                              file("flash.bin").string(),
                                              "--efuse",
                                              file("efuse.txt").string(),
                                              "--stats",
                                              file("stats.txt").string(),
                                              "--control",
                                              file("control").string(),
                                              "--flash-size",
                                              "1MB"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim_ = std::make_unique<SimProcess>("vexlo-esp32-sim", arguments);
        return sim_->devicePath();
    }
    fs::path file(const std::string& name) const { return folder_ / name; }
    void control(const std::string& line) {
        std::ofstream(file("control"), std::ios::app) << line << "\n";
    }
    std::string stat(const std::string& key) {
        std::ifstream in(file("stats.txt"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        }
        return "?";
    }
    /// Looks until the look is what `wanted` accepts (the simulator takes control lines within
    /// a few tenths of a second).
    ChipLook lookUntil(const std::string& port,
                       const std::function<bool(const ChipLook&)>& wanted) {
        ChipProbe probe;
        ChipLook look;
        for (int i = 0; i < 100; ++i) {
            look = probe.look(port);
            if (wanted(look))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return look;
    }
    static bool isChip(const ChipLook& look) { return look.outcome == Outcome::Chip; }

    vexlo::testing::TempFolder folder_;
    std::shared_ptr<QuietSink> sink_ = std::make_shared<QuietSink>();
    std::unique_ptr<SimProcess> sim_;
};

// A look tells the chip and its fuses, from the ROM or from a stub left at 921600, and never
// changes the chip: its flash, its eFuses and its write counter stay as they were.
TEST_F(ChipProbeAgainstSim, SeesTheChipAndItsFusesAndWritesNothing) {
    struct Case {
        std::vector<std::string> options;
        bool burned;
    };
    for (const Case& c : {Case{{}, false}, Case{{"--fuses-burned"}, true},
                          Case{{"--stub-at", "921600", "--mac", "24:0a:c4:00:00:09"}, false}}) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const std::string& port = startSim(c.options);
        const ImageBytes flashBefore = readFileBytes(file("flash.bin"));
        const ImageBytes efuseBefore = readFileBytes(file("efuse.txt"));
        const ChipLook look = ChipProbe().look(port);
        ASSERT_EQ(look.outcome, Outcome::Chip) << look.message;
        EXPECT_EQ(look.mac, c.options.size() == 4 ? "24:0a:c4:00:00:09" : "24:0a:c4:12:34:56");
        EXPECT_EQ(look.flashVoltageBurned, c.burned);
        sim_->stop();
        EXPECT_EQ(readFileBytes(file("flash.bin")), flashBefore);
        EXPECT_EQ(readFileBytes(file("efuse.txt")), efuseBefore);
        EXPECT_EQ(stat("board_writes"), "0");
        fs::remove(file("flash.bin"));
        fs::remove(file("efuse.txt"));
    }
}

// A board taken out answers nothing on the same port; one put in is a new chip: the next MAC,
// fresh eFuses, an erased flash unless told to keep it, the ROM loader (not the stub the board
// before was left in).
TEST_F(ChipProbeAgainstSim, TheSimulatedSocketTakesBoardsOutAndPutsNewOnesIn) {
    const std::string port = startSim();
    const ImageBytes image =
        vexlo::testing::bootableImage(160 * 1024, vexlo::testing::firmwareLikeBytes(160 * 1024, 3));
    ASSERT_GT(image.size(), 0x10000u + 1024);
    vexlo::testing::writeFileBytes(file("fw.bin"), image);
    ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 1));
    ASSERT_NO_THROW(runFlashTool(
        {"--port", port, "--baud", "921600", "--after", "no_reset", "write_flash", "--flash_size",
         "1MB", "--flash_mode", "dout", "0x00", file("fw.bin").string()},
        1));
    EXPECT_TRUE(ChipProbe().look(port).flashVoltageBurned);

    control("out");
    const ChipLook out = lookUntil(port, [](const ChipLook& look) { return !isChip(look); });
    EXPECT_EQ(out.outcome, Outcome::NoAnswer) << out.message;

    control("in keep-flash");
    ChipLook in = lookUntil(port, isChip);
    ASSERT_EQ(in.outcome, Outcome::Chip) << in.message;
    EXPECT_EQ(in.mac, "24:0a:c4:12:34:57");
    EXPECT_FALSE(in.flashVoltageBurned) << "fresh eFuses";
    // The application (past the bootloader, whose header the write set) as written.
    EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(),
                           readFileBytes(file("flash.bin")).begin() + 0x10000))
        << "keep-flash keeps what the board before left";

    // Put in over the board in the socket: that one is taken out first.
    control("in mac=24:0a:c4:aa:bb:cc fuses-burned");
    in = lookUntil(port, [](const ChipLook& look) { return look.mac == "24:0a:c4:aa:bb:cc"; });
    EXPECT_EQ(in.mac, "24:0a:c4:aa:bb:cc");
    EXPECT_TRUE(in.flashVoltageBurned);
    const ImageBytes erased = readFileBytes(file("flash.bin"));
    EXPECT_EQ(std::count(erased.begin(), erased.end(), 0xFF),
              static_cast<std::ptrdiff_t>(erased.size()));
    sink_->all.clear();
    ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 2));
    EXPECT_NE(sink_->all.find("Uploading stub"), std::string::npos)
        << "the ROM loader at 115200, no stub left running: " << sink_->all;
    EXPECT_NE(sink_->all.find("Nothing to burn"), std::string::npos);

    control("in");
    in = lookUntil(port, [](const ChipLook& look) { return look.mac == "24:0a:c4:aa:bb:cd"; });
    EXPECT_EQ(in.mac, "24:0a:c4:aa:bb:cd") << "the MAC after the last one";
    control("bogus words");  // said on the simulator's error output, and otherwise ignored
    sim_->stop();
    EXPECT_EQ(stat("boards"), "4");
    // Only the first board was written: the bootloader, the partition table and the
    // application each as a write of its own, the erased gaps between them being the erased
    // board's already.
    EXPECT_EQ(stat("board_writes"), "3,0,0,0");
}

// A board just powered on takes a while to start and then answers everything sent meanwhile
// (each SYNC eight times): the probe, the tools and a board put into the socket reach it all
// the same. One that starts its firmware instead (its auto-reset failed) is told so, with what to
// do by hand.
TEST_F(ChipProbeAgainstSim, AChipThatIsStillStartingOrRunsItsFirmware) {
    const std::string& port = startSim({"--boot-delay", "700"});
    const ChipLook look = ChipProbe().look(port);
    ASSERT_EQ(look.outcome, Outcome::Chip) << look.message;

    control("in");                       // a new board, just powered on too
    std::this_thread::sleep_for(200ms);  // the simulator takes the line within a tenth or two
    sink_->all.clear();
    EXPECT_NO_THROW(runFlashTool({"--port", port, "--after", "no_reset", "flash_id"}, 1))
        << sink_->all;
    sim_->stop();

    startSim({"--firmware", "--boot-delay", "300"});
    const ChipLook firmware = ChipProbe().look(sim_->devicePath());
    EXPECT_EQ(firmware.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(firmware.firmwareStarted) << firmware.message;
    EXPECT_NE(firmware.message.find("0x13"), std::string::npos) << firmware.message;
    EXPECT_NE(firmware.message.find("Hold BOOT (IO0), press and release EN/RST, release BOOT"),
              std::string::npos)
        << firmware.message;
}

// Ports that hold no board are told apart, and a look can be cancelled from another thread.
TEST_F(ChipProbeAgainstSim, PortsWithoutABoard) {
    EXPECT_EQ(ChipProbe().look("/dev/vexlo-no-such-port").outcome, Outcome::NoPort);

    const std::string port = startSim({"--empty"});
    EXPECT_EQ(ChipProbe().look(port).outcome, Outcome::NoAnswer) << "an empty socket";

    std::unique_ptr<vexlo::serial::SerialPort> holder = vexlo::serial::makeSerialPort();
    holder->open(port, 115200);
    const ChipLook busy = ChipProbe().look(port);
    EXPECT_EQ(busy.outcome, Outcome::PortBusy) << busy.message;
    EXPECT_NE(busy.message.find(port), std::string::npos) << busy.message;
    holder->close();

    ChipProbe probe;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        probe.cancel();
    });
    EXPECT_EQ(probe.look(port).outcome, Outcome::Cancelled);
    canceller.join();
    EXPECT_EQ(probe.look(port).outcome, Outcome::Cancelled) << "and every look after it";
}

}  // namespace
}  // namespace vexlo::flashing
