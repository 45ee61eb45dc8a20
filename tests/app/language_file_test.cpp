#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/app_paths.h"
#include "app/language_file.h"

namespace fs = std::filesystem;
using vexlo::app::getLanguage;
using vexlo::app::LanguageRule;

namespace {

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LanguageFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("vexlo-lang-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        resources = root / "resources";
        work = root / "work";
        fs::create_directories(resources);
        fs::create_directories(work);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root, resources, work;
};

struct Case {
    const char* name;
    LanguageRule rule;
    std::optional<std::string> languageFile;  // content of l.l, or none
    std::optional<std::string> olderFile;     // content of l.ini, or none
    std::string answer;
    std::optional<std::string> languageFileAfter;
};

const Case kCases[] = {
    {"stored Chinese", LanguageRule::Common, "zh_CN", std::nullopt, "zh_CN", "zh_CN"},
    {"stored English", LanguageRule::Common, "en", std::nullopt, "en", "en"},
    {"line end after code", LanguageRule::Common, "zh_CN\n", std::nullopt, "en", "zh_CN\n"},
    {"capitals", LanguageRule::Common, "ZH_CN", std::nullopt, "en", "ZH_CN"},
    {"garbage", LanguageRule::Common, "\x01\xff", std::nullopt, "en", "\x01\xff"},
    {"empty file", LanguageRule::Common, "", std::nullopt, "en", ""},
    {"tool window creates en", LanguageRule::Common, std::nullopt, "zh_CN", "en", "en"},
    {"launcher seeds from older en", LanguageRule::Launcher, std::nullopt, "lang=en\r\n", "en",
     "en"},
    {"launcher older without en", LanguageRule::Launcher, std::nullopt, "zh_CN", "zh_CN", "zh_CN"},
    {"launcher older empty", LanguageRule::Launcher, std::nullopt, "", "zh_CN", "zh_CN"},
    {"launcher older English capital", LanguageRule::Launcher, std::nullopt, "ENGLISH", "zh_CN",
     "zh_CN"},
    {"launcher neither file", LanguageRule::Launcher, std::nullopt, std::nullopt, "en", "en"},
    {"launcher ignores older when stored", LanguageRule::Launcher, "zh_CN", "en", "zh_CN", "zh_CN"},
    {"production always Chinese", LanguageRule::Production, "en", std::nullopt, "zh_CN", "en"},
    {"production never creates", LanguageRule::Production, std::nullopt, std::nullopt, "zh_CN",
     std::nullopt},
};

}  // namespace

TEST_F(LanguageFileTest, AnswersAndWritesAsTheRulesSay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(resources / "l.l");
        fs::remove(work / "l.ini");
        if (c.languageFile)
            std::ofstream(resources / "l.l", std::ios::binary) << *c.languageFile;
        if (c.olderFile)
            std::ofstream(work / "l.ini", std::ios::binary) << *c.olderFile;

        EXPECT_EQ(getLanguage(c.rule, resources, work), c.answer);
        EXPECT_EQ(readFile(resources / "l.l"), c.languageFileAfter);
    }
}

TEST_F(LanguageFileTest, OlderFileIsConsultedOnlyOnce) {
    std::ofstream(work / "l.ini", std::ios::binary) << "zh_CN";
    EXPECT_EQ(getLanguage(LanguageRule::Launcher, resources, work), "zh_CN");
    std::ofstream(work / "l.ini", std::ios::binary) << "en";
    EXPECT_EQ(getLanguage(LanguageRule::Launcher, resources, work), "zh_CN");
}

TEST_F(LanguageFileTest, StoresTheCodeWithoutLineEnd) {
    ASSERT_TRUE(vexlo::app::storeLanguage(resources, "zh_CN"));
    EXPECT_EQ(readFile(resources / "l.l"), "zh_CN");
    ASSERT_TRUE(vexlo::app::storeLanguage(resources, "en"));
    EXPECT_EQ(readFile(resources / "l.l"), "en");
}

TEST_F(LanguageFileTest, UnwritableFolderStillAnswers) {
    // A resource folder that cannot hold the language file (here: it does not exist).
    fs::path missing = root / "no-such-folder";
    std::ofstream(work / "l.ini", std::ios::binary) << "zh_CN";
    EXPECT_EQ(getLanguage(LanguageRule::Launcher, missing, work), "zh_CN");
    EXPECT_EQ(getLanguage(LanguageRule::Common, missing, work), "en");
    EXPECT_FALSE(vexlo::app::storeLanguage(missing, "en"));
}

// An installed program's resource folder cannot be written; the choice goes to the user's folder.
TEST_F(LanguageFileTest, ReadOnlyResourcesKeepTheLanguageInTheUserFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a folder that no one may write, as /proc";
#endif
    const fs::path readOnly = "/proc";  // no one may create files here, root included
    const fs::path user = root / "config" / "vexlotool";
    std::ofstream(work / "l.ini", std::ios::binary) << "zh_CN";

    EXPECT_EQ(getLanguage(LanguageRule::Launcher, readOnly, work, user), "zh_CN");
    EXPECT_EQ(readFile(user / "l.l"), "zh_CN");
    EXPECT_EQ(getLanguage(LanguageRule::Common, readOnly, work, user), "zh_CN");

    ASSERT_TRUE(vexlo::app::storeLanguage(readOnly, "en", user));
    EXPECT_EQ(readFile(user / "l.l"), "en");
    EXPECT_EQ(getLanguage(LanguageRule::Launcher, readOnly, work, user), "en");
}

TEST_F(LanguageFileTest, LanguageFileInResourcesIsReadAndWrittenFirst) {
    const fs::path user = root / "config";
    fs::create_directories(user);
    std::ofstream(resources / "l.l", std::ios::binary) << "zh_CN";
    std::ofstream(user / "l.l", std::ios::binary) << "en";

    EXPECT_EQ(getLanguage(LanguageRule::Common, resources, work, user), "zh_CN");
    ASSERT_TRUE(vexlo::app::storeLanguage(resources, "en", user));
    EXPECT_EQ(readFile(resources / "l.l"), "en");

    // A resource file that cannot be rewritten would hide a choice kept elsewhere: a failure.
    fs::remove(resources / "l.l");
    fs::create_directory(resources / "l.l");
    std::ofstream(user / "l.l", std::ios::binary) << "zh_CN";
    EXPECT_FALSE(vexlo::app::storeLanguage(resources, "en", user));
    EXPECT_EQ(readFile(user / "l.l"), "zh_CN");
}

// An installed program (run by root, say) never writes beside itself and ignores a language file
// left there: each user's choice is in that user's folder only. A portable copy keeps it beside
// itself.
TEST_F(LanguageFileTest, InstalledProgramKeepsTheLanguageInTheUserFolderOnly) {
    const fs::path user = root / "config" / "vexlotool";
    std::ofstream(resources / "l.l", std::ios::binary) << "zh_CN";

    vexlo::app::setAppPaths({work, resources, user, /*installed=*/true});
    EXPECT_EQ(getLanguage(LanguageRule::Common), "en");
    EXPECT_EQ(readFile(user / "l.l"), "en");
    ASSERT_TRUE(vexlo::app::storeLanguage("zh_CN"));
    EXPECT_EQ(readFile(user / "l.l"), "zh_CN");
    EXPECT_EQ(getLanguage(LanguageRule::Launcher), "zh_CN");
    EXPECT_EQ(readFile(resources / "l.l"), "zh_CN") << "the program's folder is left alone";
    fs::remove(resources / "l.l");
    ASSERT_TRUE(vexlo::app::storeLanguage("en"));
    EXPECT_FALSE(fs::exists(resources / "l.l"));

    vexlo::app::setAppPaths({work, resources, {}, /*installed=*/true});
    EXPECT_FALSE(vexlo::app::storeLanguage("en")) << "no user folder: nowhere to keep it";
    EXPECT_FALSE(fs::exists(resources / "l.l"));
    EXPECT_EQ(getLanguage(LanguageRule::Common), "en");
    EXPECT_FALSE(fs::exists(resources / "l.l"));

    vexlo::app::setAppPaths({work, resources, user, /*installed=*/false});
    ASSERT_TRUE(vexlo::app::storeLanguage("zh_CN"));
    EXPECT_EQ(readFile(resources / "l.l"), "zh_CN");
    EXPECT_EQ(readFile(user / "l.l"), "en");
    vexlo::app::setAppPaths({});
}
