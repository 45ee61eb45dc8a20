#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/remembered_choices.h"

namespace fs = std::filesystem;
using vexlo::app::RememberedChoices;

namespace {

class RememberedChoicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("vexlo-choices-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        resources = root / "resources";
        config = root / "config";
        fs::create_directories(resources);
    }
    void TearDown() override {
        fs::permissions(resources, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    fs::path root, resources, config;
};

TEST_F(RememberedChoicesTest, KeepsEveryKeyAcrossOpenings) {
    const RememberedChoices portable(resources, config);
    EXPECT_EQ(portable.get("flash.baud"), std::nullopt);
    EXPECT_TRUE(portable.flag("flash.keep", true));
    ASSERT_TRUE(portable.set("flash.baud", "921600"));
    ASSERT_TRUE(portable.set("flash.file", "/home/u/fw v2=final.bin"));
    ASSERT_TRUE(portable.setFlag("flash.keep", false));
    ASSERT_TRUE(portable.set("flash.baud", "115200"));

    const RememberedChoices reopened(resources, config);
    EXPECT_EQ(reopened.get("flash.baud"), "115200");
    EXPECT_EQ(reopened.get("flash.file"), "/home/u/fw v2=final.bin");
    EXPECT_FALSE(reopened.flag("flash.keep", true));
    EXPECT_EQ(reopened.file(), resources / "choices.txt");
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(RememberedChoicesTest, InstalledProgramKeepsThemInTheUsersFolder) {
    const RememberedChoices installed(fs::path(), config);
    ASSERT_TRUE(installed.set("production.rate", "921600"));
    EXPECT_EQ(installed.get("production.rate"), "921600");
    EXPECT_TRUE(fs::exists(config / "choices.txt"));
    EXPECT_FALSE(fs::exists(resources / "choices.txt"));
}

TEST_F(RememberedChoicesTest, ReadOnlyResourceFolderFallsBackToTheUsersFolder) {
    fs::permissions(resources, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(resources / "probe"))
        GTEST_SKIP() << "the folder stays writable (running as root)";
    const RememberedChoices portable(resources, config);
    ASSERT_TRUE(portable.set("flash.spi", "40MHz"));
    EXPECT_EQ(RememberedChoices(resources, config).get("flash.spi"), "40MHz");
}

TEST_F(RememberedChoicesTest, RefusesWhatCannotBeReadBackAndSurvivesGarbage) {
    std::ofstream(resources / "choices.txt", std::ios::binary)
        << "no equals sign\n=value without key\r\nflash.size=8MB\r\n\xff\xfe\n";
    const RememberedChoices choices(resources, config);
    EXPECT_EQ(choices.get("flash.size"), "8MB");
    EXPECT_FALSE(choices.set("flash.file", "two\nlines"));
    EXPECT_FALSE(choices.set("a=b", "x"));
    EXPECT_FALSE(choices.set("", "x"));
    EXPECT_EQ(choices.get("flash.file"), std::nullopt);
    EXPECT_EQ(choices.get("flash.size"), "8MB");

    // A file edited by hand with its line ends doubled: each value reads the same before and
    // after another choice is stored.
    std::ofstream(resources / "choices.txt", std::ios::binary | std::ios::trunc)
        << "flash.size=8MB\r\r\nflash.keep=1\r\r\r\n";
    EXPECT_EQ(choices.get("flash.size"), "8MB");
    ASSERT_TRUE(choices.set("flash.baud", "921600"));
    EXPECT_EQ(choices.get("flash.size"), "8MB");
    EXPECT_TRUE(choices.flag("flash.keep", false));

    fs::remove(resources / "choices.txt");
    fs::create_directory(resources / "choices.txt");  // a folder in the file's place
    EXPECT_EQ(choices.get("flash.size"), std::nullopt);
    EXPECT_FALSE(choices.set("flash.size", "4MB"));
}

}  // namespace
