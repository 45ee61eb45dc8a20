// What write_flash is given, read by the ESP image format before anything is written.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/output_sink.h"
#include "esp32/boot_header_settings.h"
#include "esp32/boot_image_check.h"
#include "esp32/chip_tool.h"
#include "esp32/esp_image_format.h"
#include "esp32/intel_hex.h"
#include "esp32/sha256.h"
#include "esp32_test_images.h"

namespace vexlo::flashing {
namespace {

using testing::ImageBytes;
using Kind = BootImageFinding::Kind;

constexpr std::uint16_t kEsp32S3 = 9;

ImageBytes soundFullImage() {
    return testing::fullImage(200 * 1024, testing::firmwareLikeBytes(4096, 1));
}

PlacedImageFile binAt(std::uint32_t address, ImageBytes bytes, const char* name = "fw.bin") {
    return {std::string("/downloads/") + name, {ImageSegment{address, std::move(bytes)}}};
}

PlacedImageFile hexFile(std::uint32_t address, const ImageBytes& bytes) {
    return {"/downloads/fw.hex", parseIntelHex(testing::intelHex(address, bytes))};
}

ImageBytes textOf(const std::string& text, std::size_t size) {
    ImageBytes bytes;
    while (bytes.size() < size)
        bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(Sha256, KnownDigests) {
    const auto hex = [](const std::string& message) {
        const auto digest =
            sha256(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
        std::string text;
        for (std::uint8_t byte : digest) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            text += pair;
        }
        return text;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first padding block.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(BootImageCheck, TellsWhatCannotBootAndWhy) {
    const ImageBytes full = soundFullImage();
    const ImageBytes application =
        testing::applicationImage(testing::firmwareLikeBytes(64 * 1024, 2));

    // Another chip's full image keeps its bootloader at 0x0.
    ImageBytes otherChip(0x10000, 0xFF);
    const ImageBytes s3Bootloader = testing::bootloaderImage(kEsp32S3);
    std::copy(s3Bootloader.begin(), s3Bootloader.end(), otherChip.begin());
    const ImageBytes s3App = testing::applicationImage(ImageBytes(8192, 0x11), kEsp32S3);
    otherChip.insert(otherChip.end(), s3App.begin(), s3App.end());

    ImageBytes damagedApp = full;  // one byte of code changed: the checksum no longer holds
    damagedApp[testing::kApplicationOffset + 0x800] ^= 0x01;
    ImageBytes digestWrong = full;  // two bytes changed alike: the checksum holds, the digest not
    digestWrong[testing::kApplicationOffset + 0x800] ^= 0x10;
    digestWrong[testing::kApplicationOffset + 0x900] ^= 0x10;
    const ImageBytes cutShort(full.begin(), full.begin() + testing::kApplicationOffset + 0x8000);
    ImageBytes damagedBootloader = full;
    damagedBootloader[testing::kBootloaderOffset + 0x100] ^= 0x40;
    ImageBytes damagedTable = full;
    damagedTable[testing::kPartitionTableOffset + 40] ^= 0x01;  // a row's size

    ImageBytes zip = textOf("PK\x03\x04 deflated", 8192);
    ImageBytes png = textOf("\x89PNG\r\n\x1a\n\x01\x02", 3000);
    const ImageBytes gcode = textOf("G21\nG90\nM3 S800\nG1 X12.5 Y30 F1500\n; layer 2\n", 16384);

    using Reason = BootImageFinding::Reason;
    struct Case {
        const char* name;
        std::vector<PlacedImageFile> files;
        Kind kind;
        const char* text;  // in the finding's line
        Reason reason = Reason::None;
        bool holdsFirmware = false;  // for Sound
    };
    const Case cases[] = {
        {"sound full image", {binAt(0, full)}, Kind::Sound, "", Reason::None, true},
        {"parts at their own places",
         {binAt(0x1000, testing::bootloaderImage(), "bootloader.bin"),
          binAt(0x8000, testing::partitionTable(), "partitions.bin"),
          binAt(0x10000, application, "app.bin")},
         Kind::Sound,
         "",
         Reason::None,
         true},
        {"HEX placing an application at 0x10000",
         {hexFile(0x10000, application)},
         Kind::Sound,
         "",
         Reason::None,
         true},
        {"partition table alone", {binAt(0x8000, testing::partitionTable())}, Kind::Sound, ""},
        {"another chip",
         {binAt(0, otherChip)},
         Kind::CannotBoot,
         "firmware for the ESP32-S3",
         Reason::OtherChip},
        {"another chip's application at 0x10000",
         {binAt(0x10000, s3App)},
         Kind::CannotBoot,
         "firmware for the ESP32-S3"},
        {"application alone",
         {binAt(0, application)},
         Kind::CannotBoot,
         "ESP32 application image alone, which belongs at 0x10000"},
        {"HEX placing an application at 0x0",
         {hexFile(0, application)},
         Kind::CannotBoot,
         "ESP32 application image alone"},
        {"application at the bootloader's place",
         {binAt(0x1000, application)},
         Kind::CannotBoot,
         "places an ESP32 application image at 0x1000"},
        {"bootloader at 0x0",
         {binAt(0, testing::bootloaderImage())},
         Kind::CannotBoot,
         "bootloader image alone, which belongs at 0x1000"},
        {"damaged application",
         {binAt(0, damagedApp)},
         Kind::CannotBoot,
         "fw.bin holds a damaged application at 0x10000 (its checksum is wrong)"},
        {"damaged application, digest",
         {binAt(0, digestWrong)},
         Kind::CannotBoot,
         "damaged application at 0x10000 (its SHA-256 digest is wrong)"},
        {"download cut short",
         {binAt(0, cutShort)},
         Kind::CannotBoot,
         "damaged application at 0x10000 (it is cut short)"},
        {"damaged bootloader",
         {binAt(0, damagedBootloader)},
         Kind::CannotBoot,
         "holds a damaged bootloader at 0x1000 (its checksum is wrong)"},
        {"damaged partition table",
         {binAt(0, damagedTable)},
         Kind::CannotBoot,
         "damaged partition table at 0x8000"},
        {"text file",
         {binAt(0, gcode, "job.bin")},
         Kind::CannotBoot,
         "job.bin is a text file (a G-code job?), not firmware",
         Reason::Text},
        {"archive",
         {binAt(0, zip, "fw.zip")},
         Kind::CannotBoot,
         "fw.zip is a ZIP archive, not firmware: unpack it",
         Reason::Archive},
        {"no firmware at all",
         {binAt(0, ImageBytes(8192, 0x00))},
         Kind::CannotBoot,
         "holds no ESP32 firmware",
         Reason::NoFirmware},
        // Files that end before the bootloader: no firmware is that small.
        {"short file",
         {binAt(0, ImageBytes(4000, 0x00), "small.bin")},
         Kind::CannotBoot,
         "small.bin is only 4000 bytes and ends before 0x1000",
         Reason::TooSmall},
        {"short text",
         {binAt(0, textOf("Read me first.\n", 52), "notes.bin")},
         Kind::CannotBoot,
         "notes.bin is a text file",
         Reason::Text},
        {"small picture",
         {binAt(0, png, "logo.bin")},
         Kind::CannotBoot,
         "logo.bin is a PNG picture",
         Reason::Picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BootImageFinding finding = checkBootImage(c.files);
        EXPECT_EQ(finding.kind, c.kind) << finding.text;
        EXPECT_NE(finding.text.find(c.text), std::string::npos) << finding.text;
        EXPECT_EQ(finding.text.find('\n'), std::string::npos) << "one line";
        if (c.reason != Reason::None)
            EXPECT_EQ(finding.reason, c.reason);
        if (c.kind == Kind::Sound)
            EXPECT_EQ(finding.holdsFirmware, c.holdsFirmware);
    }
}

class LineSink : public app::OutputSink {
  public:
    void write(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// A refusal writes nothing; --force writes one warning line, for a file too short to hold a
// bootloader too.
TEST(BootImageCheck, RefusesOrWarnsInOneLine) {
    auto sink = std::make_shared<LineSink>();
    app::installOutputSink(sink);
    const std::vector<PlacedImageFile> application = {
        binAt(0, testing::applicationImage(ImageBytes(8192, 0x22)))};
    try {
        enforceBootImageCheck(application, false, ToolOutput(2));
        ADD_FAILURE() << "no refusal";
    } catch (const FatalError& error) {
        EXPECT_NE(std::string(error.what()).find("Nothing was written."), std::string::npos);
    }
    EXPECT_TRUE(sink->texts.empty());

    EXPECT_NO_THROW(enforceBootImageCheck(application, true, ToolOutput(2)));
    EXPECT_THROW(enforceBootImageCheck({binAt(0, ImageBytes(2048, 0x03), "small.bin")}, false,
                                       ToolOutput(2)),
                 FatalError);
    EXPECT_NO_THROW(enforceBootImageCheck({binAt(0, ImageBytes(2048, 0x03), "small.bin")}, true,
                                          ToolOutput(2)));
    app::installOutputSink(nullptr);
    ASSERT_EQ(sink->texts.size(), 2u);
    EXPECT_EQ(
        sink->texts[0].rfind("Panel-2 Warning: fw.bin is an ESP32 application image alone", 0), 0u)
        << sink->texts[0];
    EXPECT_NE(sink->texts[0].find("Writing it anyway (--force).\n"), std::string::npos);
    EXPECT_EQ(sink->texts[1].rfind("Panel-2 Warning: small.bin is only 2048 bytes", 0), 0u)
        << sink->texts[1];
}

TEST(BootHeaderSettings, WritesModeSizeAndFrequencyAndReseals) {
    const ImageBytes original = soundFullImage();
    struct Case {
        const char* name;
        BootHeaderSettings settings;
        std::uint8_t mode, sizeFreq;
    };
    const Case cases[] = {
        {"all three", {"qio", "8MB", "40m"}, 0x00, 0x30},
        {"frequency only", {"keep", "keep", "26m"}, testing::kTestFlashMode, 0x21},
        {"all kept", {}, testing::kTestFlashMode, testing::kTestFlashSizeFreq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImageSegment> segments = {{0, original}};
        applyBootHeaderSettings(segments, c.settings, ToolOutput(0));
        const ImageBytes& patched = segments[0].data;
        ASSERT_EQ(patched.size(), original.size());
        const auto boot = std::span<const std::uint8_t>(patched).subspan(0x1000);
        EXPECT_EQ(boot[2], c.mode);
        EXPECT_EQ(boot[3], c.sizeFreq);
        const auto image = esp_image::readImage(boot);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->defect, esp_image::ImageDefect::None) << "checksum and digest hold";
        // Nothing else changes: not the bytes before, nor the table or the application.
        std::size_t changed = 0;
        for (std::size_t i = 0; i < original.size(); ++i)
            changed += patched[i] != original[i];
        EXPECT_LE(changed, 2u + 32u);
        EXPECT_TRUE(
            std::equal(original.begin() + 0x8000, original.end(), patched.begin() + 0x8000));
    }
    // A bootloader written at its own address is set the same way.
    std::vector<ImageSegment> alone = {{0x1000, testing::bootloaderImage()}};
    applyBootHeaderSettings(alone, {"dio", "16MB", "80m"}, ToolOutput(0));
    EXPECT_EQ(alone[0].data[2], 0x02);
    EXPECT_EQ(alone[0].data[3], 0x4F);
    EXPECT_EQ(esp_image::readImage(alone[0].data)->defect, esp_image::ImageDefect::None);
}

}  // namespace
}  // namespace vexlo::flashing
