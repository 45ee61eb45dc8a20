#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
#ifdef _WIN32
    EXPECT_EQ(resourceFolderBeside("C:\\Vexlo\\vexlotool.exe"), fs::path("C:\\Vexlo\\resources"));
#else
    EXPECT_EQ(resourceFolderBeside("/opt/vexlo/bin/vexlotool"),
              fs::path("/opt/vexlo/bin/resources"));
#endif
    EXPECT_EQ(resourceFolderBeside("vexlotool"), fs::current_path() / "resources");
}

// An installed program keeps the language in the user's folder; a portable copy beside itself.
TEST(InstalledProgram, IsOneInsideASystemFolder) {
    struct Case {
        const char* program;
        bool installed;
    };
#ifdef _WIN32
    const std::vector<fs::path> system = {"C:\\Program Files", "C:\\Program Files (x86)\\"};
    const Case cases[] = {
        {"C:\\Program Files\\Vexlo Laser Tool\\vexlotool.exe", true},
        {"c:\\program files\\vexlo\\vexlotool.exe", true},  // names in any case
        {"C:/Program Files/Vexlo/vexlotool.exe", true},
        {"C:\\Program Files (x86)\\Vexlo\\vexlotool.exe", true},
        {"C:\\Program Files Portable\\vexlotool.exe", false},  // whole names only
        {"C:\\Users\\ann\\Downloads\\vexlo-laser-tool-win64\\vexlotool.exe", false},
        {"C:\\Program Files\\..\\Tools\\vexlotool.exe", false},
        {"D:\\Program Files\\Vexlo\\vexlotool.exe", false},
    };
#else
    const std::vector<fs::path> system = {"/usr", "/opt/"};
    const Case cases[] = {
        {"/usr/lib/vexlotool/vexlotool", true},  // the Debian package
        {"/usr/local/lib/vexlotool/vexlotool", true},
        {"/opt/vexlo/vexlotool", true},
        {"/home/ann/vexlo/build/bin/vexlotool", false},  // a build folder
        {"/home/ann/usr/lib/vexlotool/vexlotool", false},
        {"/usrlocal/vexlotool", false},  // whole names only
        {"/usr/../home/ann/vexlotool", false},
        {"/tmp/opt/vexlotool", false},
        {"lib/vexlotool/vexlotool", true},  // relative to the working directory, /usr here
        {"../home/ann/vexlotool", false},
    };
    const fs::path workingFolder = fs::current_path();
    fs::current_path("/usr");
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(isInstalledProgram(c.program, system), c.installed);
    }
    EXPECT_FALSE(isInstalledProgram(cases[0].program, {})) << "no system folders, no installation";
    EXPECT_FALSE(isInstalledProgram(cases[0].program, {""})) << "an empty name is no folder";
#ifdef _WIN32
    const wchar_t* saved = _wgetenv(L"ProgramFiles");
    const std::wstring programFiles = saved ? saved : L"";
    _wputenv_s(L"ProgramFiles", L"D:\\Apps");
    const std::vector<fs::path> folders = systemProgramFolders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path(L"D:\\Apps")), folders.end());
    _wputenv_s(L"ProgramFiles", programFiles.c_str());
#else
    fs::current_path(workingFolder);
    EXPECT_EQ(systemProgramFolders(), (std::vector<fs::path>{"/usr", "/opt"}));
#endif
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
