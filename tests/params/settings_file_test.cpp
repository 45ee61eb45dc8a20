/*
 * Exercises the path of settings to disk and back: rows become lines, lines become text, the text
 * is written, read, parsed into key and value pairs, and applied to a catalogue. Reading and
 * parsing are separate steps, so a file can be refused for its size or content before a line is
 * interpreted. Failures come back as an error code, in several cases checked together with a
 * detail text. Backups use the same text but pick a free file name. The tests share a fixture that
 * gives each one its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "params/settings_backup.h"
#include "params/settings_catalogue.h"
#include "params/settings_file.h"

namespace vexlo::params {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random number keeps tests that run at the same time out of each other's folder,
        // since TearDown deletes the whole tree.
        folder_ = fs::temp_directory_path() /
                  ("vexlo-settings-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path file(const char* name) const { return folder_ / name; }
    void put(const fs::path& path, const std::string& bytes) const {
        // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the
        // end of the statement, so the bytes are in the file before a test reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path folder_;
};

// Lines follow the catalogue's row order, including rows whose value is still empty.
std::vector<SettingsFileLine> linesOf(const SettingsCatalogue& catalogue) {
    std::vector<SettingsFileLine> lines;
    for (const SettingRow& row : catalogue.rows())
        lines.push_back({row.key, row.value, row.label});
    return lines;
}

TEST_F(SettingsFileTest, ExportThenImportGivesBackEveryValue) {
    SettingsCatalogue exported;
    exported.setValue("$0", "10");
    exported.setValue("$11", "0.010");
    exported.setValue("$24", "1e3");
    exported.setValue("$1", "");  // an empty cell exports as nothing between "=" and " ("
    std::string text = formatSettingsFile(linesOf(exported), "\r\n");
    EXPECT_TRUE(text.starts_with("$0=10 (Step pulse time)\r\n$1= (Step idle delay)\r\n")) << text;

    // ASSERT ends the test here on failure, as the later steps would only compare against a file
    // that was not written.
    ASSERT_EQ(writeSettingsFile(file(kSettingsFileName), text).error, SettingsFileError::None);
    SettingsFileResult read = readSettingsFile(file(kSettingsFileName));
    ASSERT_EQ(read.error, SettingsFileError::None);
    EXPECT_EQ(read.text, text);

    SettingsCatalogue imported;
    SettingsImport result = parseSettingsFile(read.text, imported);
    // All 35 rows return, although only three hold a value: "$1= (Step idle delay)" still counts
    // as a setting, with empty text as its value.
    EXPECT_EQ(result.settings.size(), 35u);
    EXPECT_TRUE(result.unknownKeys.empty());
    EXPECT_EQ(result.linesWithoutSetting, 0u);
    imported.apply(result.settings);
    for (std::size_t i = 0; i < imported.size(); ++i) {
        EXPECT_EQ(imported[i].value, exported[i].value) << imported[i].key;
    }
}

TEST_F(SettingsFileTest, ImportsOddLines) {
    // CR-only line ends; a saved board listing (no labels); spaces inside values; two "=";
    // keys the catalogue lacks; lines without "="; a later line overriding an earlier one.
    const std::string text =
        "$0=10 (Step pulse time)\r$1 = 2 5\r$2=3=4 (x)\r$32=1\r$103=8 (A steps)\r"
        "ok\r[MSG:'$H'|'$X' to unlock]\r\r(just a note)\r$4=1\r$0=12\r";
    SettingsCatalogue catalogue;
    SettingsImport result = parseSettingsFile(text, catalogue);
    // Spaces inside a value are dropped, so "2 5" gives "25", and a value ends at a second "=", so
    // "3=4 (x)" gives "3". Both "$0" pairs stay in file order, which lets apply make the later one
    // win.
    EXPECT_EQ(
        result.settings,
        (std::vector<SettingAssignment>{
            {"$0", "10"}, {"$1", "25"}, {"$2", "3"}, {"$32", "1"}, {"$4", "1"}, {"$0", "12"}}));
    EXPECT_EQ(result.unknownKeys, (std::vector<std::string>{"$103"}));
    // The three are "ok", the "[MSG:" line and the note in parentheses. The blank line between two
    // line ends is not counted.
    EXPECT_EQ(result.linesWithoutSetting, 3u);

    catalogue.apply(result.settings);
    EXPECT_EQ(catalogue.find("$0")->value, "12");
    EXPECT_EQ(catalogue.find("$3")->value, "");
}

TEST_F(SettingsFileTest, ImportsTheFirstLineOfAFileSavedWithAByteOrderMark) {
    // Windows editors save UTF-8 with a byte order mark in front of the first key.
    SettingsCatalogue catalogue;
    SettingsImport result =
        parseSettingsFile("\xEF\xBB\xBF$0=12 (Step pulse time)\r\n$1=30 (x)\r\n", catalogue);
    EXPECT_EQ(result.settings, (std::vector<SettingAssignment>{{"$0", "12"}, {"$1", "30"}}));
    EXPECT_TRUE(result.unknownKeys.empty());
}

TEST_F(SettingsFileTest, RefusesFilesThatAreNotSettingsText) {
    // The explicit length of 16 is needed because the bytes include zeros; without it the string
    // would end at the first one. The .nc name does not help, as the content decides.
    put(file("image.nc"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    EXPECT_EQ(readSettingsFile(file("image.nc")).error, SettingsFileError::NotText);

    put(file("huge.nc"), std::string(kMaxSettingsFileBytes + 1, 'x'));
    EXPECT_EQ(readSettingsFile(file("huge.nc")).error, SettingsFileError::TooLarge);
    // The limit is inclusive: exactly the maximum passes and one byte more fails. Reading does not
    // ask for settings either, since a file of only "x" is accepted.
    put(file("full.nc"), std::string(kMaxSettingsFileBytes, 'x'));
    EXPECT_EQ(readSettingsFile(file("full.nc")).error, SettingsFileError::None);

    SettingsFileResult missing = readSettingsFile(file("missing.nc"));
    EXPECT_EQ(missing.error, SettingsFileError::CannotOpen);
    EXPECT_FALSE(missing.detail.empty());
    // Platforms differ on whether a folder fails at opening or at the first read, so any error
    // will do.
    EXPECT_NE(readSettingsFile(folder_).error, SettingsFileError::None);
}

TEST_F(SettingsFileTest, ReportsExportsThatCannotBeWritten) {
    // Writing does not create the missing parent folder, unlike saving a backup.
    SettingsFileResult noFolder = writeSettingsFile(folder_ / "gone" / kSettingsFileName, "$0=1\n");
    EXPECT_EQ(noFolder.error, SettingsFileError::CannotOpen);
    EXPECT_FALSE(noFolder.detail.empty());
    EXPECT_EQ(writeSettingsFile(folder_, "$0=1\n").error, SettingsFileError::CannotOpen);
    // This device exists only on some systems, so the check is skipped elsewhere. Output may be
    // buffered, so a full device may show up only when the data is flushed.
    if (fs::exists("/dev/full")) {
        // Opens fine; the data never fits.
        EXPECT_EQ(writeSettingsFile("/dev/full", "$0=1\n").error, SettingsFileError::CannotWrite);
    }
}

TEST_F(SettingsFileTest, ABackupNeverReplacesOneOfTheSameMinute) {
    std::tm time{};
    // tm counts years from 1900 and months from 0, so month 11 prints as "12". Single digits are
    // padded, turning 9:03 into "0903".
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 3;
    EXPECT_EQ(backupFileName(time), "vexlo-settings-2026-12-05-0903.txt");

    // Neither "docs" nor the folder below it exists yet, so the first save has to create both
    // levels.
    const fs::path backups = folder_ / "docs" / kBackupFolderName;
    BackupResult first = saveSettingsBackup(backups, "$0=10 (Step pulse time)\n", time);
    // The same minute yields the same base name, so this save takes the suffix "-2" and the first
    // file keeps its text.
    BackupResult second = saveSettingsBackup(backups, "$0=12 (Step pulse time)\n", time);
    ASSERT_EQ(first.error, SettingsFileError::None) << first.detail;
    ASSERT_EQ(second.error, SettingsFileError::None) << second.detail;
    EXPECT_EQ(first.path, backups / "vexlo-settings-2026-12-05-0903.txt");
    EXPECT_EQ(second.path, backups / "vexlo-settings-2026-12-05-0903-2.txt");
    EXPECT_EQ(readSettingsFile(first.path).text, "$0=10 (Step pulse time)\n");

    // A folder that cannot be made (a file stands in its way) is a failure, with the reason.
    put(folder_ / "blocked", "x");
    BackupResult blocked = saveSettingsBackup(folder_ / "blocked" / kBackupFolderName, "", time);
    EXPECT_NE(blocked.error, SettingsFileError::None);
    EXPECT_FALSE(blocked.detail.empty());
}

}  // namespace
}  // namespace vexlo::params
