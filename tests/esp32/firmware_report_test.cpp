// What write_flash reads before it writes: the application's description, which application
// the bootloader starts, what becomes of the board's settings, and the backup's name.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "esp32/app_description.h"
#include "esp32/backup_file.h"
#include "esp32/boot_application.h"
#include "esp32/settings_keep.h"
#include "esp32_test_images.h"

namespace vexlo::flashing {
namespace {

using testing::ImageBytes;
using testing::TestPartition;

constexpr std::uint8_t kApp = 0, kData = 1;

TEST(AppDescription, PrintableFieldsCutAtTheirEnd) {
    testing::AppIdentity identity;
    identity.project = "grbl_esp32";
    identity.version = std::string("1.3a\x01\xff", 6);
    identity.idf = std::string(32, 'v');  // fills its field: no NUL follows
    const ImageBytes image = testing::applicationImage(ImageBytes(4096, 0x11), 0, identity);
    const auto app = readAppDescription(image);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->projectName, "grbl_esp32");
    EXPECT_EQ(app->version, "1.3a??");
    EXPECT_EQ(app->date, "Mar  1 2024");
    EXPECT_EQ(app->time, "10:07:35");
    EXPECT_EQ(app->idfVersion, std::string(32, 'v'));

    const struct {
        const char* name;
        ImageBytes bytes;
    } none[] = {
        {"a bootloader", testing::bootloaderImage()},
        {"another chip's application", testing::applicationImage(ImageBytes(4096, 1), 9)},
        {"cut before the description ends", ImageBytes(image.begin(), image.begin() + 200)},
        {"erased flash", ImageBytes(4096, 0xFF)},
    };
    for (const auto& c : none)
        EXPECT_FALSE(readAppDescription(c.bytes)) << c.name;
}

/// An otadata entry: the sequence number, its CRC as the bootloader computes it, a state.
ImageBytes otaEntry(std::uint32_t sequence, std::uint32_t crc, std::uint32_t state = 0xFFFFFFFF) {
    ImageBytes entry(32, 0xFF);
    std::memcpy(entry.data(), &sequence, 4);
    std::memcpy(entry.data() + 24, &state, 4);
    std::memcpy(entry.data() + 28, &crc, 4);
    return entry;
}

TEST(BootApplication, TheBootloadersChoice) {
    // CRCs of sequence numbers 1, 2 and 3 as ESP-IDF's otadata holds them.
    constexpr std::uint32_t kCrc1 = 0x4743989A, kCrc2 = 0x55F63774, kCrc3 = 0xED4A5011;
    ASSERT_EQ(esp_image::otaSequence(otaEntry(1, kCrc1)), 1u);
    const std::vector<TestPartition> otaLayout = {{kData, 0x02, 0x9000, 0x5000, "nvs"},
                                                  {kData, 0x00, 0xE000, 0x2000, "otadata"},
                                                  {kApp, 0x10, 0x10000, 0x140000, "app0"},
                                                  {kApp, 0x11, 0x150000, 0x140000, "app1"}};
    std::vector<TestPartition> withFactory = otaLayout;
    withFactory.push_back({kApp, 0x00, 0x290000, 0x100000, "factory"});
    const ImageBytes erased(32, 0xFF);
    const struct {
        const char* name;
        std::vector<TestPartition> rows;
        ImageBytes first, second;
        const char* expected;
    } cases[] = {
        {"erased otadata, no factory: ota_0", otaLayout, erased, erased, "app0"},
        {"erased otadata: the factory application", withFactory, erased, erased, "factory"},
        {"sequence 2: ota_1", otaLayout, otaEntry(2, kCrc2), erased, "app1"},
        {"the newer entry wins", otaLayout, otaEntry(3, kCrc3), otaEntry(2, kCrc2), "app0"},
        {"a wrong CRC counts for nothing", withFactory, otaEntry(2, kCrc1), erased, "factory"},
        {"an aborted update counts for nothing", otaLayout, otaEntry(1, kCrc1),
         otaEntry(2, kCrc2, 4), "app0"},
        {"not read", otaLayout, {}, {}, "app0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = esp_image::readPartitionTable(testing::partitionTable(c.rows));
        ASSERT_TRUE(table);
        const esp_image::Partition* app = esp_image::bootApplication(*table, c.first, c.second);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->label, c.expected);
    }
}

// The cases the simulated chip does not show: keeping not asked, tables without an nvs, a file
// without a table. (The main cases run against the simulated chip.)
TEST(SettingsKeep, DecisionsAndTheirLines) {
    using Outcome = SettingsKeepDecision::Outcome;
    const std::vector<TestPartition> layout = {{kData, 0x02, 0x9000, 0x5000, "nvs"},
                                               {kApp, 0x00, 0x10000, 0x100000, "factory"}};
    const auto boardTable = esp_image::readPartitionTable(testing::partitionTable(layout));
    const auto noNvsTable = esp_image::readPartitionTable(
        testing::partitionTable({{kApp, 0x00, 0x10000, 0x100000, "factory"}}));
    const ImageBytes content = testing::firmwareLikeBytes(4096, 1);
    const ImageBytes merged =
        testing::fullImage(0x20000, content, 0, {}, testing::partitionTable(layout));
    // Both tables put nvs where the board has no flash, the file erased bytes there.
    const std::vector<TestPartition> pastLayout = {{kData, 0x02, 0x3FF000, 0x2000, "nvs"},
                                                   {kApp, 0x00, 0x10000, 0x100000, "factory"}};
    const auto pastTheEnd = esp_image::readPartitionTable(testing::partitionTable(pastLayout));
    ImageBytes beyondTheEnd(0x400000, 0xFF);
    const ImageBytes pastTable = testing::partitionTable(pastLayout);
    std::copy(pastTable.begin(), pastTable.end(), beyondTheEnd.begin() + 0x8000);
    ImageBytes tableless = merged;
    std::fill(tableless.begin() + 0x8000, tableless.begin() + 0x9000, 0xFF);
    const struct {
        const char* name;
        std::optional<esp_image::PartitionTable> board;
        ImageBytes image;
        bool asked;
        Outcome outcome;
        const char* line;
    } cases[] = {
        {"not asked", boardTable, merged, false, Outcome::Replaced,
         "The board's settings and WiFi are replaced: keeping them was not asked for."},
        {"not asked, nothing known", std::nullopt, merged, false, Outcome::Silent, ""},
        {"the board keeps no settings", noNvsTable, merged, true, Outcome::NoSettings,
         "The board's partition table has no nvs partition: there are no settings to keep."},
        {"the file has no table", boardTable, tableless, true, Outcome::Replaced,
         "The board's settings and WiFi are replaced: the file holds no partition table at "
         "0x8000."},
        {"the file's table has no nvs", boardTable,
         testing::fullImage(0x20000, content, 0, {},
                            testing::partitionTable({{kApp, 0x00, 0x10000, 0x100000, "f"}})),
         true, Outcome::Replaced,
         "The board's settings and WiFi are replaced: the file's partition table has no nvs "
         "partition."},
        {"kept", boardTable, merged, true, Outcome::Kept,
         "Kept the board's settings and WiFi (nvs at 0x9000, 20 KB)."},
        {"the board's nvs runs past its 4 MB of flash", pastTheEnd, beyondTheEnd, true,
         Outcome::NotFound,
         "The board has no readable partition table, so no settings and WiFi were found to keep: "
         "the whole file is written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsKeepDecision decision =
            decideSettingsKeep(c.board, 4u << 20, {ImageSegment{0, c.image}}, c.asked);
        EXPECT_EQ(decision.outcome, c.outcome);
        EXPECT_EQ(settingsLine(decision, ReportTexts{}), c.line);
    }
}

TEST(BackupFile, NamedByMacAndMinuteNeverReplacingOne) {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 4;
    time.tm_mday = 1;
    time.tm_hour = 9;
    time.tm_min = 5;
    EXPECT_EQ(backupFileName("24:0a:c4:12:34:56", time), "esp32-240ac4123456-2024-05-01-0905.bin");

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "backup_file_test" / "vexlo-backups";
    std::filesystem::remove_all(folder.parent_path());
    prepareBackupFolder(folder);  // made where missing
    const auto first = freshBackupPath(folder, "24:0a:c4:12:34:56", time);
    std::ofstream(first) << "x";
    EXPECT_EQ(freshBackupPath(folder, "24:0a:c4:12:34:56", time).filename(),
              "esp32-240ac4123456-2024-05-01-0905-2.bin");
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace vexlo::flashing
