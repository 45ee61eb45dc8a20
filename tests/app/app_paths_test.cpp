#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/app_paths.h"

namespace fs = std::filesystem;
using namespace vexlo::app;

TEST(ResourceLookup, FindsExistingFilesOnly) {
    fs::path root = fs::temp_directory_path() / "vexlo-paths-test";
    fs::remove_all(root);
    fs::create_directories(root / "images" / "sub");
    std::ofstream(root / "images" / "bg.bmp") << "x";

    EXPECT_EQ(getPathForResource(root, "images", "bg.bmp"), (root / "images" / "bg.bmp"));
    EXPECT_EQ(getPathForResource(root / "." / "images" / "..", "images", "bg.bmp"),
              (root / "images" / "bg.bmp"));
    EXPECT_EQ(getPathForResource(root, "images", "missing.bmp"), std::nullopt);
    EXPECT_EQ(getPathForResource(root, "images", "sub"), std::nullopt) << "a folder is no file";

    try {
        getPathForResource(root / "nowhere", "images", "bg.bmp");
        FAIL() << "a missing folder must fail";
    } catch (const NotADirectory& error) {
        EXPECT_EQ(std::string(error.what()), pathToUtf8(root / "nowhere") + " is not a directory");
    }

    setAppPaths({root, root});
    EXPECT_EQ(getPath("bg.bmp"), (root / "images" / "bg.bmp"));
    EXPECT_EQ(getPath("bg_big.bmp"), std::nullopt);
    fs::remove_all(root);
}

TEST(ResourceLookup, ResourceFolderSitsBesideTheProgram) {
    EXPECT_EQ(resourceFolderBeside("/opt/vexlo/bin/vexlotool"),
              fs::path("/opt/vexlo/bin/resources"));
    EXPECT_EQ(resourceFolderBeside("vexlotool"), fs::current_path() / "resources");
}

TEST(ResourceLookup, Utf8PathsRoundTrip) {
    std::string name = "固件/バイナリ.bin";
    EXPECT_EQ(pathToUtf8(pathFromUtf8(name)), name);
}

#ifdef _WIN32
TEST(UserConfigFolder, IsInAppData) {
    _wputenv_s(L"APPDATA", L"C:\\Users\\ann\\AppData\\Roaming");
    EXPECT_EQ(userConfigFolder(), fs::path(L"C:\\Users\\ann\\AppData\\Roaming\\vexlotool"));
}
#else
TEST(UserConfigFolder, FollowsXdgConfigHomeThenHome) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    const auto xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");

    setenv("HOME", "/home/ann", 1);
    setenv("XDG_CONFIG_HOME", "/etc/ann", 1);
    EXPECT_EQ(userConfigFolder(), fs::path("/etc/ann/vexlotool"));
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(userConfigFolder(), fs::path("/home/ann/.config/vexlotool"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigFolder(), fs::path("/home/ann/.config/vexlotool"));
    unsetenv("HOME");
    EXPECT_EQ(userConfigFolder(), fs::path());

    restore("XDG_CONFIG_HOME", xdg);
    restore("HOME", home);
}
#endif
