// Boards that guard themselves against the engine: a module whose flash runs at 1.8 V, a chip
// with secure boot on, and a chip whose flash sits in its package on other pads.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/output_sink.h"
#include "esp32/chip_tool.h"
#include "esp32/esp32_chip.h"
#include "esp32/flasher_stub.h"
#include "esp32/loader_link.h"
#include "esp32_test_images.h"
#include "serial/serial_port.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using vexlo::testing::ImageBytes;

constexpr std::uint32_t kForce = 1u << 16, kReg = 1u << 14, kTieh = 1u << 15;

class QuietSink : public app::OutputSink {
  public:
    void write(std::string_view) override {}
};

class BoardSafetyAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override { app::installOutputSink(std::make_shared<QuietSink>()); }
    void TearDown() override {
        sim_.reset();
        app::installOutputSink(nullptr);
    }

    const std::string& startSim(std::vector<std::string> options) {
        std::vector<std::string> arguments = {"--no-pacing", "--flash", file("flash.bin"),
                                              "--efuse", file("efuse.txt")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim_ = std::make_unique<testing::SimProcess>("vexlo-esp32-sim", arguments);
        return sim_->devicePath();
    }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    /// Runs vexlo-flash against the simulated chip: its exit status, its output in `output`.
    int vexloFlash(const std::string& arguments, std::string& output) {
        const fs::path out = folder_ / "out.txt";
        const int raw =
            std::system((testing::programFolder() + "/vexlo-flash --port " + sim_->devicePath() +
                         " " + arguments + " > " + out.string() + " 2>&1")
                            .c_str());
        std::stringstream text;
        text << std::ifstream(out).rdbuf();
        output = text.str();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    /// Block 0 word `index` of the eFuse file as the simulator saved it.
    std::uint32_t efuseWord(int index) {
        std::ifstream in(file("efuse.txt"));
        std::string word;
        for (int i = 0; i <= index; ++i)
            in >> word;
        return static_cast<std::uint32_t>(std::stoul(word, nullptr, 0));
    }

    vexlo::testing::TempFolder folder_;
    std::unique_ptr<testing::SimProcess> sim_;
};

// A module fixed at 1.8 V by its eFuses, or with a flash of a 1.8 V family, is refused 3.3 V with
// the reason, and nothing is burned; --force burns it. A 3.3 V flash on a board that pulls GPIO12
// high (what the burn is for) is burned.
TEST_F(BoardSafetyAgainstSim, ThreePointThreeVoltsNeverReachAOnePointEightVoltModule) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool refused;
        const char* says;
    };
    const Case cases[] = {
        {"eFuses fixed at 1.8 V", {"--fuses-1v8"}, true, "the eFuses fix it at 1.8 V"},
        {"Winbond W25Q32FW", {"--jedec-id", "0x1660ef"}, true, "(ID ef6016) is a Winbond"},
        {"GigaDevice GD25LQ64, strapped 1.8 V",
         {"--jedec-id", "0x1760c8", "--mtdi-high"},
         true,
         "(ID c86017) is a GigaDevice GD25LQ"},
        {"3.3 V flash, GPIO12 high", {"--mtdi-high"}, false, "MTDI strap: high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file("efuse.txt"));
        startSim(c.options);
        const std::uint32_t before = efuseWord(4);
        std::string output;
        const int status = vexloFlash("set_flash_voltage 3.3V", output);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        if (c.refused) {
            EXPECT_EQ(status, 2) << output;
            EXPECT_NE(output.find("A fatal error occurred: Refused to set the flash voltage to "
                                  "3.3 V"),
                      std::string::npos)
                << output;
            EXPECT_NE(output.find("Nothing was burned."), std::string::npos) << output;
            EXPECT_NE(output.find("--force"), std::string::npos) << "the way out: " << output;
            sim_->stop();
            EXPECT_EQ(efuseWord(4), before) << "not one bit burned";

            startSim(c.options);
            EXPECT_EQ(vexloFlash("set_flash_voltage 3.3V --force", output), 0) << output;
            EXPECT_NE(output.find("Warning: --force given"), std::string::npos) << output;
            EXPECT_NE(output.find("Burn Successful"), std::string::npos) << output;
        } else {
            EXPECT_EQ(status, 0) << output;
            EXPECT_NE(output.find("Flash ID: c84016"), std::string::npos) << output;
            EXPECT_NE(output.find("Burn Successful"), std::string::npos) << output;
        }
        sim_->stop();
        EXPECT_EQ(efuseWord(4) & (kForce | kReg | kTieh), kForce | kReg | kTieh);
    }
}

// The simulated 1.8 V flash is no kinder than a real one: the refusal keeps it working, and the
// forced burn gives it 3.3 V at the next reset, after which no flash answers.
TEST_F(BoardSafetyAgainstSim, AForcedBurnDestroysTheOnePointEightVoltFlashAtTheNextReset) {
    startSim({"--flash-1v8", "--mtdi-high"});
    std::string output;
    EXPECT_EQ(vexloFlash("set_flash_voltage 3.3V", output), 2) << output;
    EXPECT_NE(output.find("(ID ef6016) is a Winbond"), std::string::npos) << output;
    sim_->pressReset();
    ASSERT_EQ(vexloFlash("flash_id", output), 0) << output;
    EXPECT_NE(output.find("Detected flash size: 4MB"), std::string::npos) << output;

    ASSERT_EQ(vexloFlash("set_flash_voltage 3.3V --force", output), 0) << output;
    sim_->pressReset();
    EXPECT_EQ(vexloFlash("flash_id", output), 2) << output;
    EXPECT_NE(output.find("No SPI flash answered"), std::string::npos) << output;
}

// With secure boot on, the bootloader's header goes to the flash as the file has it, and the
// console says why; verify_flash with the same options agrees.
TEST_F(BoardSafetyAgainstSim, SecureBootLeavesTheBootloaderHeaderAlone) {
    std::array<std::uint32_t, 7> efuses = {0,  0xc4123456, 0x240a, 0x8200,
                                           52, 0x100000,   1u << 4};  // ABS_DONE_0
    {
        std::ofstream out(file("efuse.txt"));
        for (std::uint32_t word : efuses)
            out << "0x" << std::hex << word << "\n";
    }
    const ImageBytes full = testing::fullImage(96 * 1024, testing::firmwareLikeBytes(8192, 5));
    testing::writeFileBytes(folder_ / "full.bin", full);
    startSim({});
    std::string output;
    const std::string options =
        "--after no_reset write_flash --flash_size 4MB --flash_mode qio "
        "--flash_freq 40m 0x0 " +
        file("full.bin");
    ASSERT_EQ(vexloFlash(options, output), 0) << output;
    EXPECT_NE(output.find("Secure boot is on"), std::string::npos) << output;
    EXPECT_EQ(output.find("header set to"), std::string::npos) << output;
    std::string verify;
    EXPECT_EQ(vexloFlash("--after no_reset verify_flash --flash_size 4MB --flash_mode qio "
                         "--flash_freq 40m 0x0 " +
                             file("full.bin"),
                         verify),
              0)
        << verify;
    sim_->stop();
    const ImageBytes flash = testing::readFileBytes(folder_ / "flash.bin");
    ASSERT_GE(flash.size(), full.size());
    EXPECT_TRUE(std::equal(full.begin(), full.end(), flash.begin())) << "written as it was";
}

// An ESP32-PICO-D4 keeps its flash on the pads its eFuses name: the ROM is told them, the stub
// attaches there by itself, and every job reaches the flash either way. A plain attach to the
// default pads reaches none.
TEST_F(BoardSafetyAgainstSim, AFlashInThePackageIsReachedOnItsOwnPads) {
    const std::string& port = startSim({"--pico-d4"});
    std::string output;
    ASSERT_EQ(vexloFlash("--no-stub flash_id", output), 0) << output;
    EXPECT_NE(output.find("Chip is ESP32-PICO-D4"), std::string::npos) << output;
    EXPECT_NE(output.find("Attaching flash from eFuses' SPI pads configuration (CLK:6, Q:17, "
                          "D:8, HD:11, CS:16)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Detected flash size: 4MB"), std::string::npos) << output;

    const ImageBytes image = testing::bootableImage(64 * 1024, testing::firmwareLikeBytes(4096, 9));
    testing::writeFileBytes(folder_ / "fw.bin", image);
    ASSERT_EQ(
        vexloFlash("--baud 921600 --after no_reset write_flash 0x0 " + file("fw.bin"), output), 0)
        << output;
    EXPECT_NE(output.find("Hash of data verified"), std::string::npos) << output;
    ASSERT_EQ(vexloFlash("--no-stub --after no_reset verify_flash 0x0 " + file("fw.bin"), output),
              0)
        << output;

    // What the engine used to send: SPI_ATTACH with the default pads (to the ROM afresh: the
    // stub of the write still runs).
    sim_->pressReset();
    auto serial = serial::makeSerialPort();
    serial->open(port, kStartBaud);
    LoaderLink link(*serial, kStartBaud);
    const ToolOutput quiet(std::nullopt);
    Esp32Chip chip(link, quiet);
    chip.connect(BeforeAction::NoReset, 3);
    link.command("attach the SPI flash", LoaderOp::SpiAttach, wordsPayload({0, 0}), 0,
                 kDefaultTimeout);
    EXPECT_EQ(chip.readFlashId(), 0xFFFFFFu);
    chip.attachFlash();
    EXPECT_EQ(chip.readFlashId(), 0x1640C8u);
    serial->close();
}

}  // namespace
}  // namespace vexlo::flashing
