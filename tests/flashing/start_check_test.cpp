// What Start and Erase refuse before anything is read from the board or written to it.

#include <gtest/gtest.h>

#include <string>

#include "esp32_test_images.h"
#include "flashing/start_check.h"
#include "temp_folder.h"

namespace vexlo::flashing {
namespace {

using testing::ImageBytes;
using Refusal = StartCheck::Refusal;
using Reason = BootImageFinding::Reason;

TEST(StartCheck, OnlyFirmwareIsWrittenAndOnlyToAPort) {
    vexlo::testing::TempFolder folder;
    const ImageBytes application = testing::applicationImage(testing::firmwareLikeBytes(20000, 4));
    const std::string readme = "Laser firmware v1.4.0: flash it with the download tool.\n";
    const ImageBytes picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    testing::writeFileBytes(folder / "full.bin",
                            testing::fullImage(100 * 1024, testing::firmwareLikeBytes(4096, 1)));
    testing::writeFileBytes(folder / "backup.bin",
                            testing::fullImage(1u << 20, testing::firmwareLikeBytes(4096, 2)));
    vexlo::testing::writeFile(folder / "app.hex", testing::intelHex(0x10000, application));
    vexlo::testing::writeFile(folder / "data.hex", testing::intelHex(0x20000, ImageBytes(64, 7)));
    vexlo::testing::writeFile(folder / "readme.txt", readme);
    vexlo::testing::writeFile(folder / "notes.bin", readme);
    vexlo::testing::writeFile(folder / "empty.bin", "");
    testing::writeFileBytes(folder / "photo.bin", picture);
    testing::writeFileBytes(folder / "zeros.bin", ImageBytes(300, 0));
    testing::writeFileBytes(folder / "app.bin", application);

    struct Case {
        const char* file;  // empty: none chosen
        const char* port;
        Refusal refusal;
        Reason reason = Reason::None;
    };
    const Case cases[] = {
        {"full.bin", "COM5", Refusal::None},
        {"backup.bin", "COM5", Refusal::None},
        {"app.hex", "COM5", Refusal::None},
        {"data.hex", "COM5", Refusal::NotFirmware, Reason::NoFirmware},
        {"readme.txt", "COM5", Refusal::NotFirmware, Reason::Text},
        {"notes.bin", "COM5", Refusal::NotFirmware, Reason::Text},
        {"empty.bin", "COM5", Refusal::NotFirmware, Reason::Empty},
        {"photo.bin", "COM5", Refusal::NotFirmware, Reason::Picture},
        {"zeros.bin", "COM5", Refusal::NotFirmware, Reason::TooSmall},
        {"app.bin", "COM5", Refusal::NotFirmware, Reason::ApplicationAtZero},
        {"missing.bin", "COM5", Refusal::NotFirmware, Reason::Unreadable},
        {"", "COM5", Refusal::NoFile},
        {"full.bin", "", Refusal::NoPort},
        {"readme.txt", "", Refusal::NotFirmware, Reason::Text},  // the file is told first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on '" + c.port + "'");
        FlashConfig config = loadConfig();
        config.port = c.port;
        config.firmware = *c.file ? (folder / c.file).string() : std::string();
        const StartCheck check = checkStart(config);
        EXPECT_EQ(check.refusal, c.refusal) << check.finding.text;
        EXPECT_EQ(check.finding.reason, c.reason) << check.finding.text;
        if (c.refusal == Refusal::NotFirmware) {
            EXPECT_EQ(check.finding.file, c.file);
        }
    }

    FlashConfig erase = loadConfig();
    erase.isUpload = false;
    EXPECT_EQ(checkStart(erase).refusal, Refusal::NoPort);
    erase.port = "/dev/ttyUSB0";
    EXPECT_EQ(checkStart(erase).refusal, Refusal::None);
}

}  // namespace
}  // namespace vexlo::flashing
