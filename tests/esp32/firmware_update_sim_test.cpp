// A firmware update against the simulated ESP32: what it says it replaces, the board's settings
// kept or replaced, the chip's flash size, and the backup that undoes it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <zlib.h>
#include "app/output_sink.h"

#include "esp32/chip_tool.h"
#include "esp32/esp32_chip.h"
#include "esp32/flash_range.h"
#include "esp32/flasher_stub.h"
#include "esp32/loader_link.h"
#include "esp32/slip_framing.h"
#include "esp32_test_images.h"
#include "serial/serial_port.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using testing::ImageBytes;
using testing::readFileBytes;
using testing::TestPartition;
using testing::writeFileBytes;

constexpr std::uint8_t kApp = 0, kData = 1;
constexpr std::uint32_t kNvs = 0x9000, kNvsSize = 0x5000;

class TextSink : public app::OutputSink {
  public:
    void write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

std::vector<TestPartition> layout(std::uint32_t nvsSize = kNvsSize) {
    return {{kData, 0x02, kNvs, nvsSize, "nvs"},
            {kData, 0x01, 0xF000, 0x1000, "phy_init"},
            {kApp, 0x00, 0x10000, 0x100000, "factory"}};
}

/// A merged image for 0x0, as firmware makers ship them: erased over nvs.
ImageBytes mergedImage(std::size_t size, std::uint32_t seed,
                       const testing::AppIdentity& identity = {},
                       const std::vector<TestPartition>& rows = layout()) {
    return testing::fullImage(size, testing::firmwareLikeBytes(8192, seed), 0, identity,
                              testing::partitionTable(rows));
}

/// What a board that has run its firmware holds: the image, and settings in nvs.
ImageBytes usedBoard(ImageBytes image) {
    const std::string settings = "$100=80.000;$32=1;ssid=workshop;psk=secret;";
    for (std::uint32_t i = 0; i < kNvsSize; ++i)
        image[kNvs + i] = static_cast<std::uint8_t>(settings[i % settings.size()]);
    return image;
}

ImageBytes slice(const ImageBytes& bytes, std::uint32_t offset, std::uint32_t size) {
    return ImageBytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

class FirmwareUpdate : public ::testing::Test {
  protected:
    void TearDown() override {
        app::installOutputSink(nullptr);
        sim_.reset();
    }

    /// A fresh simulated chip whose flash holds `flash`.
    std::string startSim(const ImageBytes& flash, std::vector<std::string> options = {}) {
        sim_.reset();
        writeFileBytes(file("flash.bin"), flash);
        options.insert(options.end(), {"--no-pacing", "--flash", file("flash.bin").string()});
        sim_ = std::make_unique<testing::SimProcess>("vexlo-esp32-sim", options);
        return sim_->devicePath();
    }
    ImageBytes flash() {
        sim_->stop();
        return readFileBytes(file("flash.bin"));
    }
    fs::path file(const std::string& name) const { return folder_ / name; }

    /// Runs write_flash as the flashing window does, with more options before the address;
    /// answers the output and the failure's message (empty on success).
    std::pair<std::string, std::string> write(const std::string& port, const ImageBytes& image,
                                              std::vector<std::string> options, bool noStub = false,
                                              const std::string& size = "4MB") {
        writeFileBytes(file("new.bin"), image);
        std::vector<std::string> arguments = {
            "--port",   port,           "--baud",       "921600", "--after",
            "no_reset", "write_flash",  "--flash_size", size,     "--flash_mode",
            "dout",     "--flash_freq", "80m"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"0x00", file("new.bin").string()});
        if (noStub)
            arguments.insert(arguments.begin(), "--no-stub");
        auto sink = std::make_shared<TextSink>();
        app::installOutputSink(sink);
        std::string failure;
        try {
            runFlashTool(arguments, 0);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        app::installOutputSink(nullptr);
        return {sink->text(), failure};
    }

    vexlo::testing::TempFolder folder_;
    std::unique_ptr<testing::SimProcess> sim_;
};

// The board's settings are kept only where the file's layout matches the board's and the file
// has nothing of its own there; every outcome says in one line what became of them. Both paths:
// the ROM loader reads the board's table with its slow 64-byte reads.
TEST_F(FirmwareUpdate, KeepsTheBoardsSettingsWhereTheLayoutsAgree) {
    const ImageBytes board = usedBoard(mergedImage(0x30000, 1));
    ImageBytes tableless = board;
    std::fill(tableless.begin() + 0x8000, tableless.begin() + 0x9000, 0xFF);
    const ImageBytes update = mergedImage(0x28000, 2);
    const struct {
        const char* name;
        ImageBytes board, file;
        bool kept;
        const char* line;
    } cases[] = {
        {"same layout, erased over nvs", board, update, true,
         "Kept the board's settings and WiFi (nvs at 0x9000, 20 KB)."},
        {"the layouts differ", board, mergedImage(0x28000, 3, {}, layout(0x6000)), false,
         "The board's settings and WiFi are replaced: the file puts nvs at 0x9000, 24 KB, the "
         "board has it at 0x9000, 20 KB."},
        {"the file brings its own nvs", board, usedBoard(update), false,
         "The board's settings and WiFi are replaced: the file brings its own (nvs at 0x9000, 20 "
         "KB)."},
        {"no table on the board", tableless, update, false,
         "The board has no readable partition table, so no settings and WiFi were found to keep: "
         "the whole file is written."},
        {"the file ends before the table", board,
         testing::bootableImage(0x4000, testing::firmwareLikeBytes(4096, 4)), true,
         "The board's settings and WiFi stay as they are: the file does not reach them (nvs at "
         "0x9000, 20 KB)."},
    };
    for (const bool noStub : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (noStub ? ", ROM loader" : ", flasher stub"));
            const std::string port = startSim(c.board);
            const auto [output, failure] = write(port, c.file, {"--keep-nvs"}, noStub);
            ASSERT_EQ(failure, "") << output;
            EXPECT_NE(output.find(c.line), std::string::npos) << output;
            EXPECT_NE(output.find("Hash of data verified."), std::string::npos);
            // The file over the board, but for the settings where they are kept.
            ImageBytes expected = c.board;
            expected.resize(std::max(c.board.size(), c.file.size()), 0xFF);
            std::copy(c.file.begin(), c.file.end(), expected.begin());
            if (c.kept) {
                std::copy(c.board.begin() + kNvs, c.board.begin() + kNvs + kNvsSize,
                          expected.begin() + kNvs);
            }
            const ImageBytes after = flash();
            EXPECT_EQ(slice(after, kNvs, kNvsSize), slice(expected, kNvs, kNvsSize));
            EXPECT_EQ(slice(after, 0, static_cast<std::uint32_t>(expected.size())), expected);
        }
    }
}

// Without --keep-nvs the command line writes everything, and says what that did.
TEST_F(FirmwareUpdate, WithoutKeepingTheWholeFileIsWritten) {
    const ImageBytes update = mergedImage(0x28000, 2);
    const std::string port = startSim(usedBoard(mergedImage(0x30000, 1)));
    const auto [output, failure] = write(port, update, {});
    ASSERT_EQ(failure, "") << output;
    EXPECT_NE(output.find("The board's settings and WiFi are replaced: keeping them was not asked "
                          "for."),
              std::string::npos)
        << output;
    EXPECT_EQ(slice(flash(), 0, update.size()), update);
}

// Before the write: the firmware the board starts (by its otadata where it has one) and the one
// in the file, and a warning when they are different projects.
TEST_F(FirmwareUpdate, SaysWhatIsOnTheBoardAndInTheFile) {
    const testing::AppIdentity other{"fluidnc", "v3.7.8", "Jan 19 2024", "08:00:01", "v4.4.4"};
    const ImageBytes update = mergedImage(0x28000, 2, other);

    // An updated board: otadata (sequence 2) says app1, which holds 1.1.0.
    const std::vector<TestPartition> ota = {{kData, 0x02, kNvs, kNvsSize, "nvs"},
                                            {kData, 0x00, 0xE000, 0x2000, "otadata"},
                                            {kApp, 0x10, 0x10000, 0x40000, "app0"},
                                            {kApp, 0x11, 0x50000, 0x40000, "app1"}};
    ImageBytes updated = mergedImage(0x30000, 1, {}, ota);
    testing::AppIdentity newer;
    newer.version = "1.1.0";
    const ImageBytes app1 =
        testing::applicationImage(testing::firmwareLikeBytes(20000, 5), 0, newer);
    updated.resize(0x50000, 0xFF);
    updated.insert(updated.end(), app1.begin(), app1.end());
    const ImageBytes sequence2 = {0x02, 0, 0, 0};
    std::copy(sequence2.begin(), sequence2.end(), updated.begin() + 0xE000);
    const ImageBytes crc = {0x74, 0x37, 0xF6, 0x55};  // of sequence 2
    std::copy(crc.begin(), crc.end(), updated.begin() + 0xE000 + 28);

    const struct {
        const char* name;
        ImageBytes board;
        std::vector<std::string> lines;
    } cases[] = {
        {"a board with firmware",
         mergedImage(0x30000, 1),
         {"On the board: grbl_esp32 1.0.0 (Mar  1 2024 10:07:35, IDF v4.4.7)",
          "In the file: fluidnc v3.7.8 (Jan 19 2024 08:00:01, IDF v4.4.4)",
          "Warning: the file holds \"fluidnc\", the board runs \"grbl_esp32\": make sure the file "
          "is firmware for this board."}},
        {"an updated board",
         updated,
         {"On the board: grbl_esp32 1.1.0 (Mar  1 2024 10:07:35, IDF v4.4.7)"}},
        {"an erased board",
         ImageBytes(4096, 0xFF),
         {"On the board: no firmware that starts", "In the file: fluidnc v3.7.8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [output, failure] = write(startSim(c.board), update, {"--keep-nvs"});
        ASSERT_EQ(failure, "") << output;
        for (const std::string& line : c.lines)
            EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
        EXPECT_LT(output.find("On the board:"), output.find("Writing at"));
    }
}

// A size larger than the chip's flash is refused before anything is written, naming both; a
// smaller one is allowed.
TEST_F(FirmwareUpdate, ASizeLargerThanTheChipsIsRefused) {
    const ImageBytes board = usedBoard(mergedImage(0x30000, 1));
    const std::string port = startSim(board);
    const ImageBytes update = mergedImage(0x28000, 2);
    auto [output, failure] = write(port, update, {"--keep-nvs"}, false, "16MB");
    EXPECT_EQ(failure,
              "--flash_size 16MB is larger than the chip's flash (4MB): give 4MB or less. Nothing "
              "was written.");
    EXPECT_EQ(output.find("Writing at"), std::string::npos) << output;
    EXPECT_EQ(slice(flash(), 0, board.size()), board);

    std::tie(output, failure) = write(startSim(board), update, {"--keep-nvs"}, false, "2MB");
    EXPECT_EQ(failure, "") << output;
    EXPECT_EQ(flash()[0x1003] >> 4, 1) << "2MB in the bootloader's header";
}

// The backup holds the whole flash; written back as the window writes any file, it gives the
// board back byte for byte, its bootloader's own header settings and its settings included.
// Through the stub on a 4 MB chip, and through the ROM loader (slowly) on a 1 MB one.
TEST_F(FirmwareUpdate, ABackupPutsTheBoardBackByteForByte) {
    for (const bool noStub : {false, true}) {
        SCOPED_TRACE(noStub ? "ROM loader" : "flasher stub");
        const std::uint32_t chipSize = noStub ? 1u << 20 : 4u << 20;
        const std::string size = noStub ? "1MB" : "4MB";
        // A board whose bootloader says QIO, 40 MHz: not what the window asks for.
        ImageBytes board = usedBoard(mergedImage(0x30000, 1));
        const ImageBytes qio = testing::espImage(
            {{0x3FFF0000, testing::firmwareLikeBytes(2048, 11)}}, 0, true, 0, 0x20);
        std::fill(board.begin() + 0x1000, board.begin() + 0x8000, 0xFF);
        std::copy(qio.begin(), qio.end(), board.begin() + 0x1000);
        board.resize(chipSize, 0xFF);
        const fs::path backups = file("Documents") / "vexlo-backups";

        auto [output, failure] =
            write(startSim(board, {"--flash-size", size}), mergedImage(0x28000, 2),
                  {"--keep-nvs", "--backup-dir", backups.string()}, noStub, size);
        ASSERT_EQ(failure, "") << output;
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(backups))
            made.push_back(entry.path());
        ASSERT_EQ(made.size(), 1u);
        const std::string name = made[0].filename().string();
        EXPECT_EQ(name.rfind("esp32-240ac4123456-", 0), 0u) << name;
        EXPECT_EQ(readFileBytes(made[0]), board);
        EXPECT_NE(output.find("Backed up the board's flash to " + made[0].string()),
                  std::string::npos)
            << output;
        EXPECT_LT(output.find("Reading at"), output.find("Writing at"));
        const ImageBytes updated = flash();
        EXPECT_NE(updated, board);

        std::tie(output, failure) = write(startSim(updated, {"--flash-size", size}),
                                          readFileBytes(made[0]), {"--keep-nvs"}, noStub, size);
        ASSERT_EQ(failure, "") << output;
        EXPECT_NE(output.find("The file fills a whole flash of " + sizeText(chipSize) +
                              ", as a backup does: its bootloader keeps the flash settings it "
                              "was made with."),
                  std::string::npos)
            << output;
        EXPECT_EQ(flash(), board);
        fs::remove_all(backups);
    }
}

// A backup that cannot be made stops the job before anything is written.
TEST_F(FirmwareUpdate, AFailedBackupWritesNothing) {
    const ImageBytes board = usedBoard(mergedImage(0x30000, 1));
    std::ofstream(file("Documents")) << "a file where the folder should be";
    const auto [output, failure] =
        write(startSim(board), mergedImage(0x28000, 2),
              {"--keep-nvs", "--backup-dir", (file("Documents") / "vexlo-backups").string()});
    EXPECT_EQ(failure.rfind("The board was not backed up, so nothing was written: cannot make the "
                            "folder ",
                            0),
              0u)
        << failure;
    EXPECT_EQ(output.find("Writing at"), std::string::npos) << output;
    EXPECT_EQ(slice(flash(), 0, board.size()), board);
}

// Settings to be kept that change anyway (here a write that erases a sector too many) fail the
// job: never a success. The sectors before the settings are the board's already: --no-diff has
// them written.
TEST_F(FirmwareUpdate, KeptSettingsThatChangeFailTheJob) {
    for (const bool noStub : {false, true}) {
        SCOPED_TRACE(noStub ? "ROM loader" : "flasher stub");
        const auto [output, failure] =
            write(startSim(usedBoard(mergedImage(0x30000, 1)), {"--erase-overrun"}),
                  mergedImage(0x28000, 2), {"--keep-nvs", "--no-diff"}, noStub);
        EXPECT_EQ(failure,
                  "The board's settings and WiFi (nvs at 0x9000) changed during the write although "
                  "they were to be kept. Check the board's settings and WiFi.")
            << output;
    }
}

/// A host that goes away in the middle of a compressed write, as a program closed, a PC gone to
/// sleep or a loose cable leaves the chip: in its stub, three blocks into the stream, and, when
/// `midFrame`, halfway through sending the fourth.
void cutWriteShort(const std::string& port, const ImageBytes& image, bool midFrame) {
    auto serial = vexlo::serial::makeSerialPort();
    serial->open(port, kStartBaud);
    LoaderLink link(*serial, kStartBaud);
    const ToolOutput output(std::nullopt);
    Esp32Chip chip(link, output);
    chip.connect(BeforeAction::NoReset, 3);
    chip.runStub(loadFlasherStub(flasherStubFile()));
    chip.changeBaud(921600);
    chip.attachFlash();
    chip.setFlashParameters(4u << 20);
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    ImageBytes compressed(size);
    ASSERT_EQ(compress2(compressed.data(), &size, image.data(), image.size(), 9), Z_OK);
    compressed.resize(size);
    const std::uint32_t block = chip.writeBlockSize();
    chip.flashDeflBegin(static_cast<std::uint32_t>(image.size()),
                        static_cast<std::uint32_t>((compressed.size() + block - 1) / block), 0);
    for (std::uint32_t sequence = 0; sequence < 3; ++sequence)
        chip.flashDeflData(compressed.data() + sequence * block, block, sequence, kDefaultTimeout);
    chip.waitForWrites(kDefaultTimeout);
    if (midFrame) {
        LoaderRequest request;
        request.op = static_cast<std::uint8_t>(LoaderOp::FlashDeflData);
        request.payload = wordsPayload({block, 3, 0, 0});
        request.payload.insert(request.payload.end(), compressed.begin() + 3 * block,
                               compressed.begin() + 4 * block);
        request.checksum = loaderChecksum(compressed.data() + 3 * block, block);
        const ImageBytes frame = slipEncode(encodeRequest(request));
        serial->write(frame.data(), frame.size() / 2);
    }
    serial->close();
}

// A write cut short leaves the chip in its stub in the middle of a compressed stream, or of one
// of its frames: the next write brings it back in step, ends that stream and empties the
// stub's output buffer, and writes its image whole.
TEST_F(FirmwareUpdate, AWriteCutShortIsNotADeadEnd) {
    ImageBytes noise(0x30000);
    std::mt19937 random(3);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    const ImageBytes update = mergedImage(0x28000, 2);
    for (const bool midFrame : {true, false}) {
        SCOPED_TRACE(midFrame ? "cut inside a frame" : "cut between two frames");
        const std::string port = startSim(usedBoard(mergedImage(0x30000, 1)));
        cutWriteShort(port, noise, midFrame);
        const auto [output, failure] = write(port, update, {"--keep-nvs"});
        ASSERT_EQ(failure, "") << output;
        EXPECT_NE(output.find("Stub is already running."), std::string::npos) << output;
        EXPECT_NE(output.find("The stub still held a write that an earlier run left unfinished"),
                  std::string::npos)
            << output;
        EXPECT_EQ(slice(flash(), 0, update.size()), update);
    }
}

// Where no host can bring the chip back (here a stub left at a rate no run tries), the failure
// says what to do; after the reset button the write goes through.
TEST_F(FirmwareUpdate, OnlyAResetHelpsAndTheFailureSaysSo) {
    const std::string port = startSim(usedBoard(mergedImage(0x30000, 1)), {"--stub-at", "500000"});
    const ImageBytes update = mergedImage(0x28000, 2);
    auto [output, failure] = write(port, update, {"--keep-nvs"});
    EXPECT_EQ(failure.rfind("Failed to connect to ESP32: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(" Press the board's reset button (EN/RST), or unplug the board and "
                           "plug it in again, then try again."),
              std::string::npos)
        << failure;
    sim_->pressReset();
    std::tie(output, failure) = write(port, update, {"--keep-nvs"});
    EXPECT_EQ(failure, "") << output;
}

}  // namespace
}  // namespace vexlo::flashing
