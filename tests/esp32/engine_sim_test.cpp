// The chip tool engine against the simulated ESP32 on a pseudo-terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "app/app_paths.h"
#include "app/output_sink.h"
#include "esp32/chip_tool.h"
#include "esp32/flasher_stub.h"
#include "esp32_test_images.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using vexlo::testing::SimProcess;
using Bytes = vexlo::testing::ImageBytes;
using vexlo::testing::readFileBytes;
using vexlo::testing::writeFileBytes;

/// Keeps every written text, whole, as the production window's routing sees it.
class CapturingSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        texts_.emplace_back(text);
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::string all() const {
        std::string joined;
        for (const auto& text : texts())
            joined += text;
        return joined;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

/// A sound image for 0x0 (bootloader, partition table, application) of `size` bytes, its code
/// firmware-like: runs of code-ish bytes, text, zero fill and noise.
Bytes firmwareImage(std::size_t size, std::uint32_t seed) {
    return vexlo::testing::bootableImage(size, vexlo::testing::firmwareLikeBytes(size, seed));
}

std::array<std::uint32_t, 7> readEfuses(const fs::path& path) {
    std::ifstream in(path);
    std::array<std::uint32_t, 7> words{};
    std::string word;
    for (auto& value : words) {
        in >> word;
        value = static_cast<std::uint32_t>(std::stoul(word, nullptr, 0));
    }
    return words;
}

void writeEfuses(const fs::path& path, const std::array<std::uint32_t, 7>& words) {
    std::ofstream out(path);
    for (auto value : words)
        out << "0x" << std::hex << value << "\n";
}

constexpr std::uint32_t kForce = 1u << 16, kReg = 1u << 14, kTieh = 1u << 15;
// A fresh chip's block 0 as the simulator makes it (MAC 24:0a:c4:12:34:56, D0WD, revision 3,
// CK8M calibration 52).
constexpr std::uint32_t kCk8m = 52;
constexpr std::array<std::uint32_t, 7> kFreshEfuses = {0,     0xc4123456, 0x240a, 0x8200,
                                                       kCk8m, 0x100000,   0};

class EngineAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override { vexlo::app::installOutputSink(sink_); }
    void TearDown() override {
        vexlo::app::installOutputSink(nullptr);
        sim_.reset();
    }

    /// Starts the simulator with its flash and eFuse files in the test's folder.
    const std::string& startSim(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments = {"--no-pacing", "--flash",
                                              (folder_ / "flash.bin").string(), "--efuse",
                                              (folder_ / "efuse.txt").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim_ = std::make_unique<SimProcess>("vexlo-esp32-sim", arguments);
        return sim_->devicePath();
    }

    fs::path file(const std::string& name) const { return folder_ / name; }

    std::vector<std::string> flashVector(const std::string& port, const std::string& image,
                                         const std::string& size = "4MB") {
        return {"--port",   port,          "--baud",       "921600", "--after",
                "no_reset", "write_flash", "--flash_size", size,     "--flash_mode",
                "dout",     "0x00",        image};
    }

    /// Every text written carries the lane's tag.
    void expectAllTagged(int lane) {
        const std::string tag = "Panel-" + std::to_string(lane);
        for (const auto& text : sink_->texts()) {
            EXPECT_NE(text.find(tag), std::string::npos) << "untagged text: " << text;
        }
    }

    vexlo::testing::TempFolder folder_;
    std::shared_ptr<CapturingSink> sink_ = std::make_shared<CapturingSink>();
    std::unique_ptr<SimProcess> sim_;
};

// Both paths: through the flasher stub (the default) and through the ROM loader (--no-stub).
TEST_F(EngineAgainstSim, WritesAndVerifiesAnImageWithLaneTexts) {
    const std::string port = startSim();
    for (const bool noStub : {false, true}) {
        SCOPED_TRACE(noStub ? "ROM loader" : "flasher stub");
        const Bytes image = firmwareImage(300 * 1024 + 3, noStub ? 2 : 1);  // not a multiple of 4
        writeFileBytes(file("fw.bin"), image);
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        std::vector<std::string> arguments = flashVector(port, file("fw.bin").string());
        if (noStub) {
            arguments.insert(arguments.begin(), "--no-stub");
            sim_->pressReset();  // else the stub of the first run still runs
        }
        ASSERT_NO_THROW(runFlashTool(arguments, 3)) << sink_->all();

        const Bytes flash = readFileBytes(file("flash.bin"));
        ASSERT_EQ(flash.size(), 4u << 20);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_EQ(flash[image.size()], 0xFF);  // the padding to 4 bytes is erased flash

        expectAllTagged(3);
        EXPECT_EQ(sink_->all().find("Stub running...") != std::string::npos, !noStub);
        // "MAC:" before the first progress text; each progress text's percentage after its
        // first "(".
        const auto texts = sink_->texts();
        std::size_t mac = texts.size(), firstProgress = texts.size();
        std::vector<int> percents;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].find("MAC:") != std::string::npos && mac == texts.size())
                mac = i;
            if (texts[i].find("Writing at") == std::string::npos)
                continue;
            if (firstProgress == texts.size())
                firstProgress = i;
            const auto open = texts[i].find('('), close = texts[i].find("%)");
            ASSERT_NE(open, std::string::npos);
            ASSERT_NE(close, std::string::npos);
            percents.push_back(std::stoi(texts[i].substr(open + 1, close - open - 1)));
        }
        EXPECT_LT(mac, firstProgress);
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
        EXPECT_NE(sink_->all().find("Hash of data verified."), std::string::npos);
        EXPECT_NE(sink_->all().find("Staying in bootloader."), std::string::npos);
    }
}

TEST_F(EngineAgainstSim, WritesAnIntelHexAtItsOwnAddresses) {
    const std::string port = startSim();
    // Two runs: 4 bytes at 0x3000 and 2 bytes at 0x20000; the vector's 0x00 does not apply.
    std::ofstream(file("fw.hex")) << ":04300000DEADBEEF94\n:020000040002F8\n:02000000CAFE36\n"
                                  << ":00000001FF\n";

    ASSERT_NO_THROW(runFlashTool(flashVector(port, file("fw.hex").string()), 0));
    const Bytes flash = readFileBytes(file("flash.bin"));
    EXPECT_EQ(Bytes(flash.begin() + 0x3000, flash.begin() + 0x3004),
              (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(Bytes(flash.begin() + 0x20000, flash.begin() + 0x20004),
              (Bytes{0xCA, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(flash[0], 0xFF);
}

// The ROM erases whole sectors and refuses a region that starts inside one: a run that starts
// mid-sector is written from its sector's start, the bytes before it erased.
TEST_F(EngineAgainstSim, WritesRunsThatStartInsideASector) {
    writeFileBytes(file("flash.bin"), Bytes(4u << 20, 0x00));
    const std::string port = startSim();
    std::ofstream(file("fw.hex")) << ":04101000DEADBEEFA4\n:00000001FF\n";  // 4 bytes at 0x1010
    writeFileBytes(file("fw.bin"), {1, 2, 3, 4, 5});

    ASSERT_NO_THROW(runFlashTool(flashVector(port, file("fw.hex").string()), 0)) << sink_->all();
    std::vector<std::string> atOddAddress = flashVector(port, file("fw.bin").string());
    atOddAddress[11] = "0x20002";
    ASSERT_NO_THROW(runFlashTool(atOddAddress, 0)) << sink_->all();

    const Bytes flash = readFileBytes(file("flash.bin"));
    EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1010), Bytes(16, 0xFF));
    EXPECT_EQ(Bytes(flash.begin() + 0x1010, flash.begin() + 0x1014),
              (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(Bytes(flash.begin() + 0x20000, flash.begin() + 0x20008),
              (Bytes{0xFF, 0xFF, 1, 2, 3, 4, 5, 0xFF}));
    EXPECT_EQ(flash[0xFFF], 0x00) << "the sector before is untouched";
    EXPECT_EQ(flash[0x2000], 0x00) << "the sector after is untouched";
}

TEST_F(EngineAgainstSim, ErasesTheWholeFlash) {
    for (const bool noStub : {false, true}) {
        SCOPED_TRACE(noStub ? "ROM loader" : "flasher stub");
        writeFileBytes(file("flash.bin"), firmwareImage(1u << 20, 2));
        const std::string port = startSim({"--flash-size", "1MB"});
        std::vector<std::string> arguments = {"--port", port, "erase_flash"};
        if (noStub)
            arguments.insert(arguments.begin(), "--no-stub");

        ASSERT_NO_THROW(runFlashTool(arguments, 1));
        const Bytes flash = readFileBytes(file("flash.bin"));
        ASSERT_EQ(flash.size(), 1u << 20);
        EXPECT_TRUE(
            std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_NE(sink_->all().find("Chip erase completed successfully"), std::string::npos);
        expectAllTagged(1);
        sim_.reset();
    }
}

TEST_F(EngineAgainstSim, RefusesAnImageLargerThanTheFlashBeforeWriting) {
    const Bytes before = firmwareImage(1u << 20, 3);
    writeFileBytes(file("flash.bin"), before);
    const std::string port = startSim({"--flash-size", "1MB"});
    writeFileBytes(file("big.bin"), firmwareImage((1u << 20) + 4096, 4));

    // 4MB given, 1MB there: the chip's own size decides.
    try {
        runFlashTool(flashVector(port, file("big.bin").string(), "4MB"), 0);
        FAIL() << "no error";
    } catch (const FatalError& error) {
        EXPECT_NE(std::string(error.what()).find("does not fit in 1MB"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(readFileBytes(file("flash.bin")), before);
    EXPECT_EQ(sink_->all().find("Writing at"), std::string::npos);
}

TEST_F(EngineAgainstSim, BurnsTheFlashVoltageFusesOnceThenFindsNothingToBurn) {
    const std::string port = startSim();
    ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 2));
    expectAllTagged(2);
    EXPECT_NE(sink_->all().find("Burn Successful"), std::string::npos);
    EXPECT_EQ(sink_->all().find("MAC:"), std::string::npos);  // would mark the lane downloading

    auto burned = kFreshEfuses;
    burned[4] |= kForce | kReg | kTieh;
    EXPECT_EQ(readEfuses(file("efuse.txt")), burned);  // those three bits and no other

    auto second = std::make_shared<CapturingSink>();
    vexlo::app::installOutputSink(second);
    ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 2));
    EXPECT_NE(second->all().find("Nothing to burn"), std::string::npos);
    EXPECT_EQ(second->all().find("Burn Successful"), std::string::npos);
    EXPECT_EQ(readEfuses(file("efuse.txt")), burned);
}

// The controller burns what every block's write registers hold; an interrupted session (or
// firmware that ran before) can leave bits there. Only the three flash voltage bits may burn.
TEST_F(EngineAgainstSim, BurnsNoBitThatTheWriteRegistersHeldBefore) {
    const std::string port = startSim({"--stale-efuse-write-registers"});
    ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 2));
    EXPECT_NE(sink_->all().find("Burn Successful"), std::string::npos);
    sim_.reset();

    std::ifstream in(file("efuse.txt"));
    std::vector<std::uint32_t> words;
    for (std::string word; in >> word;)
        words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 0)));
    std::vector<std::uint32_t> expected(kFreshEfuses.begin(), kFreshEfuses.end());
    expected[4] |= kForce | kReg | kTieh;
    expected.resize(7 + 24, 0);  // blocks 1 to 3 stay blank
    EXPECT_EQ(words, expected);
}

TEST_F(EngineAgainstSim, ARunWithoutLaneCompletesAnInterruptedBurnAndSaysSo) {
    auto partly = kFreshEfuses;
    partly[4] |= kForce;
    writeEfuses(file("efuse.txt"), partly);
    const std::string port = startSim();

    // Through the ROM loader; the other burns go through the stub.
    ASSERT_NO_THROW(
        runEfuseTool({"set_flash_voltage", "3.3V", "--port", port, "--no-stub"}, std::nullopt));
    const std::string all = sink_->all();
    EXPECT_NE(all.find("Already burned: XPD_SDIO_FORCE; completing the rest: XPD_SDIO_REG, "
                       "XPD_SDIO_TIEH"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Burn Successful"), std::string::npos);
    EXPECT_EQ(all.find("Panel-"), std::string::npos);
    auto burned = kFreshEfuses;
    burned[4] |= kForce | kReg | kTieh;
    EXPECT_EQ(readEfuses(file("efuse.txt")), burned);
}

TEST_F(EngineAgainstSim, RefusedBurnsBurnNothing) {
    struct Case {
        const char* name;
        std::uint32_t word0, word4;
        const char* voltage;
        const char* message;
    };
    const Case cases[] = {
        {"write-protected", 1u << 5, 0, "3.3V", "write-protected"},
        {"1.8V after TIEH", 0, kTieh, "1.8V", "XPD_SDIO_TIEH is already burned"},
        {"OFF after REG", 0, kReg, "OFF", "XPD_SDIO_REG is already burned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = kFreshEfuses;
        state[0] = c.word0;
        state[4] |= c.word4;
        writeEfuses(file("efuse.txt"), state);
        const std::string port = startSim();
        try {
            runEfuseTool({"set_flash_voltage", c.voltage, "--port", port}, 1);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(readEfuses(file("efuse.txt")), state);
        sim_.reset();
    }
}

TEST_F(EngineAgainstSim, FaultsEndInTheRightFailureKind) {
    enum class Kind { Fatal, Serial, Success };
    struct Case {
        const char* name;
        std::vector<std::string> simOptions;
        bool efuse;
        Kind kind;
        const char* text;  // in the failure's message, or in the output on success
        std::vector<std::string> engineOptions = {};
    };
    const Case cases[] = {
        {"no answer",
         {"--silent"},
         false,
         Kind::Fatal,
         "Failed to connect to ESP32: No serial data received."},
        {"another chip", {"--chip-id", "0x000007c6"}, false, Kind::Fatal, "not an ESP32"},
        {"corrupted frames", {"--corrupt-after", "21"}, false, Kind::Fatal, "corruption"},
        {"corrupted escape", {"--corrupt-after", "23"}, false, Kind::Fatal, "Invalid SLIP escape"},
        {"vanishes mid-transfer", {"--vanish-after", "3"}, false, Kind::Serial, ""},
        {"stub does not start",
         {"--stub-no-greeting"},
         false,
         Kind::Success,
         "Flasher stub did not start (the stub did not greet (no \"OHAI\")); going on with the "
         "ROM loader."},
        {"flash forgets",
         {"--forgetful-flash"},
         false,
         Kind::Fatal,
         "MD5 of file does not match data in flash"},
        {"no flash", {"--jedec-id", "0xffffff"}, false, Kind::Fatal, "No SPI flash answered"},
        {"fuse will not burn",
         {"--stuck-efuse-bit", "15"},
         true,
         Kind::Fatal,
         "XPD_SDIO_TIEH does not read back as burned"},
        {"fuses burned before", {"--fuses-burned"}, true, Kind::Success, "Nothing to burn"},
        {"efuse, no answer", {"--silent"}, true, Kind::Fatal, "Failed to connect to ESP32"},
        {"slow eFuse controller", {"--efuse-busy", "150"}, true, Kind::Success, "Burn Successful"},
        // The ROM's divider follows its own crystal estimate: a baud change that ignores it
        // leaves the line 4 % off at 921600.
        {"crystal estimate 4 % high",
         {"--crystal-error", "4"},
         false,
         Kind::Success,
         "Hash of data verified.",
         {"--no-stub"}},
    };
    writeFileBytes(file("fw.bin"), firmwareImage(200 * 1024, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file("efuse.txt"));
        fs::remove(file("flash.bin"));  // a fresh chip: the write is not left out
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        const std::string port = startSim(c.simOptions);
        auto run = [&] {
            std::vector<std::string> arguments =
                c.efuse ? std::vector<std::string>{"set_flash_voltage", "3.3V", "--port", port}
                        : flashVector(port, file("fw.bin").string());
            arguments.insert(arguments.begin(), c.engineOptions.begin(), c.engineOptions.end());
            if (c.efuse) {
                runEfuseTool(arguments, 4);
            } else {
                runFlashTool(arguments, 4);
            }
        };
        try {
            run();
            EXPECT_EQ(c.kind, Kind::Success) << "no failure";
            EXPECT_NE(sink_->all().find(c.text), std::string::npos);
        } catch (const SerialPortFailure& failure) {
            EXPECT_EQ(c.kind, Kind::Serial) << failure.what();
            EXPECT_NE(failure.errorNumber(), 0);
        } catch (const FatalError& error) {
            EXPECT_EQ(c.kind, Kind::Fatal) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
        if (c.kind != Kind::Success) {
            EXPECT_EQ(sink_->all().find("Burn Successful"), std::string::npos);
        }
        expectAllTagged(4);
        sim_.reset();
    }
}

// The chip runs only the stub it knows: a program with another entry point is refused, and the
// engine goes on with the ROM loader.
TEST_F(EngineAgainstSim, AStubTheChipRefusesLeavesTheRomPath) {
    const FlasherStub real = loadFlasherStub(flasherStubFile());
    fs::create_directories(file("resources/stub"));
    std::ifstream in(flasherStubFile());
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    const std::string entry = std::to_string(real.entry);
    ASSERT_NE(json.find(entry), std::string::npos);
    json.replace(json.find(entry), entry.size(), std::to_string(real.entry + 4));
    std::ofstream(file("resources/stub/stub_flasher_32.json")) << json;
    const auto paths = vexlo::app::appPaths();
    vexlo::app::setAppPaths({folder_.path(), file("resources")});

    const std::string port = startSim();
    writeFileBytes(file("fw.bin"), firmwareImage(64 * 1024, 8));
    EXPECT_NO_THROW(runFlashTool(flashVector(port, file("fw.bin").string()), 1)) << sink_->all();
    vexlo::app::setAppPaths(paths);
    EXPECT_NE(sink_->all().find("Panel-1 Flasher stub did not start (Failed to start the flasher "
                                "stub (result was 01 06: Failed to act on received message)); "
                                "going on with the ROM loader."),
              std::string::npos)
        << sink_->all();
    EXPECT_NE(sink_->all().find("Hash of data verified."), std::string::npos);
}

TEST_F(EngineAgainstSim, BadFilesAndPortsAreOneOfTheTwoKinds) {
    const std::string port = startSim();
    fs::create_directories(file("folder.bin"));
    writeFileBytes(file("empty.bin"), {});
    std::ofstream(file("broken.hex")) << ":0400000001020304F3\n:00000001FF\n";
    const struct {
        std::string image;
        const char* message;
    } fatal[] = {
        {file("missing.bin").string(), "Cannot open the image file"},
        {file("folder.bin").string(), "is a folder"},
        {file("empty.bin").string(), "is empty"},
        {file("broken.hex").string(), "line 1: checksum mismatch"},
    };
    for (const auto& c : fatal) {
        SCOPED_TRACE(c.image);
        try {
            runFlashTool(flashVector(port, c.image), 0);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(runFlashTool({"--port", "/dev/no-such-port", "erase_flash"}, 0),
                 SerialPortFailure);
    EXPECT_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", "/dev/no-such-port"}, 1),
                 SerialPortFailure);
}

TEST_F(EngineAgainstSim, TwoRunsOnOnePortTakeTurns) {
    const std::string port = startSim();
    writeFileBytes(file("fw.bin"), firmwareImage(256 * 1024, 6));
    std::exception_ptr failures[2];
    std::thread lanes[2];
    for (int i = 0; i < 2; ++i) {
        lanes[i] = std::thread([&, i] {
            try {
                runFlashTool(flashVector(port, file("fw.bin").string()), i + 1);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    }
    for (auto& lane : lanes)
        lane.join();
    EXPECT_FALSE(failures[0]);
    EXPECT_FALSE(failures[1]);
    EXPECT_NE(sink_->all().find("another job is using it"), std::string::npos);
}

// Without modem lines nothing resets the chip between two runs: the flasher stub of the first
// keeps running, and every kind of second run meets it (only the reset button brings the ROM
// back).
TEST_F(EngineAgainstSim, ASecondRunMeetsTheChipStillInItsStub) {
    const std::string port = startSim();
    const Bytes image = firmwareImage(128 * 1024, 11);
    writeFileBytes(file("fw.bin"), image);
    ASSERT_NO_THROW(runFlashTool(flashVector(port, file("fw.bin").string()), 0)) << sink_->all();
    EXPECT_NE(sink_->all().find("Changing baud rate back to 115200"), std::string::npos);

    struct Case {
        const char* name;
        std::function<void()> run;
        const char* text;
        bool reset = false;
    };
    std::vector<std::string> noStubWrite = flashVector(port, file("fw.bin").string());
    noStubWrite.insert(noStubWrite.begin(), "--no-stub");
    const Case cases[] = {
        {"write", [&] { runFlashTool(flashVector(port, file("fw.bin").string()), 2); },
         "Hash of data verified."},
        {"erase",
         [&] {
             runFlashTool(
                 {"--port", port, "--baud", "921600", "--after", "no_reset", "erase_flash"}, 2);
         },
         "Chip erase completed successfully"},
        {"burn",
         [&] {
             runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, 2);
         },
         "Burn Successful"},
        {"--no-stub write", [&] { runFlashTool(noStubWrite, 2); },
         "--no-stub given, but only a reset takes the chip back to its ROM loader: going on "
         "with the running stub."},
        {"write after the reset button", [&] { runFlashTool(noStubWrite, 2); },
         "Hash of data verified.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        if (c.reset)
            sim_->pressReset();
        ASSERT_NO_THROW(c.run()) << sink_->all();
        const std::string all = sink_->all();
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
        EXPECT_EQ(all.find("Stub is already running. No upload is necessary.") != std::string::npos,
                  !c.reset)
            << all;
        EXPECT_EQ(all.find("Uploading stub"), std::string::npos) << all;
        expectAllTagged(2);
    }
    const Bytes flash = readFileBytes(file("flash.bin"));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// A stub that an earlier run (or another tool) left at 921600 answers only there: found at the
// job's rate, or at the windows' fast rates when the job itself keeps 115200, and left at 115200.
TEST_F(EngineAgainstSim, FindsAStubLeftAtAnotherRate) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* left = "921600";
    } cases[] = {
        {"job at 921600", {"--baud", "921600", "--after", "no_reset", "flash_id"}},
        {"job at 115200", {"--after", "no_reset", "flash_id"}},
        {"job at 921600, stub at 250000",
         {"--baud", "921600", "--after", "no_reset", "flash_id"},
         "250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        const std::string port = startSim({"--stub-at", c.left});
        std::vector<std::string> arguments = {"--port", port};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ASSERT_NO_THROW(runFlashTool(arguments, 0)) << sink_->all();
        EXPECT_NE(sink_->all().find(std::string("Found the chip at ") + c.left +
                                    " baud, where an earlier run left it."),
                  std::string::npos)
            << sink_->all();
        EXPECT_NE(sink_->all().find("Detected flash size: 4MB"), std::string::npos);
        // Left at the start rate: a run that tries only 115200 finds it.
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        ASSERT_NO_THROW(runEfuseTool({"set_flash_voltage", "3.3V", "--port", port}, std::nullopt))
            << sink_->all();
        EXPECT_EQ(sink_->all().find("Found the chip at"), std::string::npos) << sink_->all();
        sim_.reset();
    }
}

// A board's whole flash backed up, the board flashed with something else, and the backup put
// back: the flash is as it was.
TEST_F(EngineAgainstSim, BacksUpTheWholeFlashAndPutsItBack) {
    const Bytes original = firmwareImage(1u << 20, 12);
    writeFileBytes(file("flash.bin"), original);
    const std::string port = startSim({"--flash-size", "1MB"});
    auto run = [&](std::vector<std::string> words) {
        std::vector<std::string> arguments = {"--port", port,      "--baud",
                                              "921600", "--after", "no_reset"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        runFlashTool(arguments, 1);
    };
    ASSERT_NO_THROW(run({"read_flash", "0", "ALL", file("backup.bin").string()})) << sink_->all();
    EXPECT_EQ(readFileBytes(file("backup.bin")), original);
    EXPECT_FALSE(fs::exists(file("backup.bin.part")));
    const std::string all = sink_->all();
    EXPECT_NE(all.find("Reading at 0x00080000... (50 %)"), std::string::npos) << all;
    EXPECT_NE(all.find("Read 1048576 bytes at 0x00000000 in "), std::string::npos) << all;
    expectAllTagged(1);

    // Two images in one write (a bootloader and a partition table), then the backup over
    // everything.
    writeFileBytes(file("a.bin"), vexlo::testing::bootloaderImage());
    writeFileBytes(file("b.bin"), vexlo::testing::partitionTable(0x80000));
    ASSERT_NO_THROW(
        run({"write_flash", "0x1000", file("a.bin").string(), "0x8000", file("b.bin").string()}))
        << sink_->all();
    ASSERT_NO_THROW(
        run({"verify_flash", "0x1000", file("a.bin").string(), "0x8000", file("b.bin").string()}));
    EXPECT_NE(sink_->all().find("Verification successful (digest matched)."), std::string::npos);
    // A bootloader written with other header settings verifies with the same options, and
    // differs without them.
    const std::vector<std::string> header = {"--flash_mode", "dout",         "--flash_freq",
                                             "80m",          "--flash_size", "detect"};
    auto withHeader = [&](const char* command) {
        std::vector<std::string> words = {command};
        words.insert(words.end(), header.begin(), header.end());
        words.insert(words.end(), {"0x1000", file("a.bin").string()});
        return words;
    };
    ASSERT_NO_THROW(run(withHeader("write_flash"))) << sink_->all();
    ASSERT_NO_THROW(run(withHeader("verify_flash"))) << sink_->all();
    EXPECT_THROW(run({"verify_flash", "0x1000", file("a.bin").string()}), FatalError);
    EXPECT_THROW(run({"verify_flash", "0x0", file("backup.bin").string()}), FatalError);
    ASSERT_NO_THROW(run({"write_flash", "0", file("backup.bin").string()})) << sink_->all();
    ASSERT_NO_THROW(run({"verify_flash", "0", file("backup.bin").string()}));
    EXPECT_EQ(readFileBytes(file("flash.bin")), original);
}

// A block that inflates to most of the flash (the erased span of a backup, say) keeps the stub
// erasing and writing while the next block waits for its answer; the engine waits as long as the
// slowest flash takes for that many bytes, not as long as the block's own few bytes take.
TEST_F(EngineAgainstSim, WaitsForTheBlockBeforeThatInflatesToMostOfTheWrite) {
    std::mt19937 random(5);
    auto noise = [&random](std::size_t size) {
        Bytes bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    };
    // Compressed, the noise and the erased span fill the first block; the last block is short.
    Bytes image = noise(14 * 1024);
    image.resize(image.size() + (1u << 20), 0xFF);
    const Bytes tail = noise(2 * 1024);
    image.insert(image.end(), tail.begin(), tail.end());
    writeFileBytes(file("span.bin"), image);
    // Paced, with a chip slower than the usual one.
    sim_ = std::make_unique<SimProcess>(
        "vexlo-esp32-sim",
        std::vector<std::string>{"--flash", file("flash.bin").string(), "--efuse",
                                 file("efuse.txt").string(), "--slow", "2"});
    std::vector<std::string> arguments = flashVector(sim_->devicePath(), file("span.bin").string());
    arguments[11] = "0x100000";
    ASSERT_NO_THROW(runFlashTool(arguments, 0)) << sink_->all();
    EXPECT_NE(sink_->all().find("Hash of data verified."), std::string::npos) << sink_->all();
}

TEST_F(EngineAgainstSim, InspectionCommands) {
    const Bytes original = firmwareImage(1u << 20, 13);
    writeFileBytes(file("flash.bin"), original);
    fs::create_directories(file("folder.bin"));
    const std::string port = startSim({"--flash-size", "1MB"});
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* text;  // in the output, or in the failure's message
        bool fails = false;
    } cases[] = {
        {"chip_id", {"chip_id"}, "Warning: ESP32 has no chip ID. Reading MAC instead."},
        {"read_mac", {"read_mac"}, "MAC: 24:0a:c4:12:34:56"},
        {"flash_id", {"flash_id"}, "Device: 4014"},
        {"erase_region", {"erase_region", "0x10000", "0x2000"}, "Erase completed successfully"},
        {"read past the end",
         {"read_flash", "0xFF000", "0x2000", file("x.bin").string()},
         "run past the end of the flash (1MB)",
         true},
        {"read into a folder",
         {"read_flash", "0", "16", file("folder.bin").string()},
         "it is a folder",
         true},
        // 64 bytes per READ_FLASH_SLOW: the second one short, its answer padded with bytes
        // left in the ROM's buffer.
        {"read through the ROM",
         {"--no-stub", "read_flash", "0x1010", "100", file("rom.bin").string()},
         "Read 100 bytes at 0x00001010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_ = std::make_shared<CapturingSink>();
        vexlo::app::installOutputSink(sink_);
        sim_->pressReset();  // each from the ROM loader
        std::vector<std::string> arguments = {"--port", port, "--after", "no_reset"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        try {
            runFlashTool(arguments, 0);
            EXPECT_FALSE(c.fails) << "no failure";
            EXPECT_NE(sink_->all().find(c.text), std::string::npos) << sink_->all();
        } catch (const FatalError& error) {
            EXPECT_TRUE(c.fails) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(fs::exists(file("x.bin")));
    EXPECT_EQ(readFileBytes(file("rom.bin")),
              Bytes(original.begin() + 0x1010, original.begin() + 0x1010 + 100));
    Bytes expected = original;
    std::fill(expected.begin() + 0x10000, expected.begin() + 0x12000, 0xFF);
    EXPECT_EQ(readFileBytes(file("flash.bin")), expected) << "only the region erased";
}

TEST_F(EngineAgainstSim, CommandLineExitStatus) {
    const std::string port = startSim();
    writeFileBytes(file("fw.bin"), firmwareImage(64 * 1024, 7));
    const std::string program = vexlo::testing::programFolder() + "/vexlo-flash";
    auto status = [&](const std::string& arguments, const std::string& output = "/dev/null") {
        const int raw = std::system((program + " " + arguments + " > " + output).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // The README's command line, through the stub.
    EXPECT_EQ(
        status("--lane 2 --port " + port +
                   " --baud 921600 --after no_reset write_flash --flash_size 4MB --flash_mode "
                   "dout 0x00 " +
                   file("fw.bin").string(),
               file("out.txt").string()),
        0);
    std::stringstream out;
    out << std::ifstream(file("out.txt")).rdbuf();
    EXPECT_NE(out.str().find("Panel-2 Stub running..."), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Panel-2 Hash of data verified."), std::string::npos);
    EXPECT_EQ(status("--port " + port + " dump_mem 0 16 out.bin"), 2);
    EXPECT_EQ(status("--help", file("help.txt").string()), 0);
    std::stringstream help;
    help << std::ifstream(file("help.txt")).rdbuf();
    for (const char* command : {"write_flash", "read_flash", "verify_flash", "erase_flash",
                                "erase_region", "chip_id", "read_mac", "flash_id"}) {
        EXPECT_NE(help.str().find(command), std::string::npos) << command;
    }
    EXPECT_EQ(status("--port /dev/no-such-port erase_flash"), 1);
    EXPECT_EQ(status("set_flash_voltage 3.3V --port " + port), 0);
}

}  // namespace
}  // namespace vexlo::flashing
