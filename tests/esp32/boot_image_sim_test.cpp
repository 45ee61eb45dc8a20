// Image checks and bootloader header settings of write_flash, against the simulated ESP32.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "esp32/chip_tool.h"
#include "esp32/esp_image_format.h"
#include "esp32_test_images.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;
using testing::ImageBytes;
using testing::readFileBytes;
using testing::writeFileBytes;

class BootImageAgainstSim : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<testing::SimProcess>(
            "vexlo-esp32-sim",
            std::vector<std::string>{"--no-pacing", "--flash", (folder_ / "flash.bin").string()});
    }
    void TearDown() override { sim_.reset(); }

    /// The window's vector with its three flash settings, writing `image` at `address`.
    std::vector<std::string> writeVector(const std::string& mode, const std::string& freq,
                                         const std::string& address, const fs::path& image) {
        return {"--port",   sim_->devicePath(), "--baud",       "921600", "--after",
                "no_reset", "write_flash",      "--flash_size", "4MB",    "--flash_mode",
                mode,       "--flash_freq",     freq,           address,  image.string()};
    }

    /// Runs vexlo-flash; its exit status, its output in `output`.
    int vexloFlash(const std::string& arguments, std::string& output) {
        const fs::path out = folder_ / "out.txt";
        const int raw = std::system(
            (testing::programFolder() + "/vexlo-flash " + arguments + " > " + out.string())
                .c_str());
        std::stringstream text;
        text << std::ifstream(out).rdbuf();
        output = text.str();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    vexlo::testing::TempFolder folder_;
    std::unique_ptr<testing::SimProcess> sim_;
};

// The header's mode, size and frequency are set as asked, the image stays sound, and the
// verify checks the bytes as written.
TEST_F(BootImageAgainstSim, HeaderSettingsReachTheFlashAndVerify) {
    const ImageBytes full = testing::fullImage(160 * 1024, testing::firmwareLikeBytes(8192, 3));
    writeFileBytes(folder_ / "full.bin", full);
    ASSERT_NO_THROW(runFlashTool(writeVector("qio", "40m", "0x00", folder_ / "full.bin"), 0));

    ImageBytes flash = readFileBytes(folder_ / "flash.bin");
    ASSERT_GE(flash.size(), full.size());
    EXPECT_EQ(flash[0x1002], 0x00);  // QIO
    EXPECT_EQ(flash[0x1003], 0x20);  // 4MB, 40 MHz
    auto boot = esp_image::readImage(std::span<const std::uint8_t>(flash).subspan(0x1000));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->defect, esp_image::ImageDefect::None);
    EXPECT_TRUE(std::equal(full.begin() + 0x8000, full.end(), flash.begin() + 0x8000));

    // A bootloader written at its own address, through the ROM loader this time.
    writeFileBytes(folder_ / "bootloader.bin", testing::bootloaderImage());
    std::vector<std::string> arguments =
        writeVector("dio", "80m", "0x1000", folder_ / "bootloader.bin");
    arguments.insert(arguments.begin(), "--no-stub");
    ASSERT_NO_THROW(runFlashTool(arguments, 0));
    flash = readFileBytes(folder_ / "flash.bin");
    EXPECT_EQ(flash[0x1002], 0x02);
    EXPECT_EQ(flash[0x1003], 0x2F);
    boot = esp_image::readImage(std::span<const std::uint8_t>(flash).subspan(0x1000));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->defect, esp_image::ImageDefect::None);
}

// Refused before the port is even opened, the flash untouched; --force writes it anyway.
TEST_F(BootImageAgainstSim, AnImageThatCannotBootIsRefusedUnlessForced) {
    const ImageBytes application = testing::applicationImage(testing::firmwareLikeBytes(20000, 5));
    writeFileBytes(folder_ / "app.bin", application);

    const std::string common = "--port " + sim_->devicePath() +
                               " --after no_reset write_flash 0x0 " +
                               (folder_ / "app.bin").string();
    std::string output;
    EXPECT_EQ(vexloFlash(common, output), 2);
    EXPECT_NE(output.find("A fatal error occurred: app.bin is an ESP32 application image alone, "
                          "which belongs at 0x10000"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Serial port"), std::string::npos) << "refused before the port opens";
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    const ImageBytes untouched = readFileBytes(folder_ / "flash.bin");  // saved on change only
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](auto b) { return b == 0xFF; }));

    const std::string forced = "--port " + sim_->devicePath() +
                               " --after no_reset write_flash --force 0x0 " +
                               (folder_ / "app.bin").string();
    EXPECT_EQ(vexloFlash(forced, output), 0) << output;
    EXPECT_NE(output.find("Writing it anyway (--force)."), std::string::npos) << output;
    const ImageBytes flash = readFileBytes(folder_ / "flash.bin");
    EXPECT_TRUE(std::equal(application.begin(), application.end(), flash.begin()));
}

// A file that ends before the bootloader (a readme, a tiny picture) holds no firmware: refused
// before the port opens unless --force, as the window refuses it.
TEST_F(BootImageAgainstSim, AFileTooSmallForFirmwareIsRefusedUnlessForced) {
    const std::string text = "Laser firmware v1.4.0\nFlash it with the download tool.\n";
    writeFileBytes(folder_ / "notes.bin", ImageBytes(text.begin(), text.end()));
    const std::string common =
        "--port " + sim_->devicePath() + " write_flash 0x0 " + (folder_ / "notes.bin").string();
    std::string output;
    EXPECT_EQ(vexloFlash(common, output), 2);
    EXPECT_NE(output.find("A fatal error occurred: notes.bin is a text file"), std::string::npos)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    const ImageBytes untouched = readFileBytes(folder_ / "flash.bin");
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](auto b) { return b == 0xFF; }));

    const std::string forced = "--port " + sim_->devicePath() + " write_flash --force 0x0 " +
                               (folder_ / "notes.bin").string();
    EXPECT_EQ(vexloFlash(forced, output), 0) << output;
    EXPECT_NE(output.find("Writing it anyway (--force)."), std::string::npos) << output;
    EXPECT_TRUE(std::equal(text.begin(), text.end(), readFileBytes(folder_ / "flash.bin").begin()));
}

}  // namespace
}  // namespace vexlo::flashing
