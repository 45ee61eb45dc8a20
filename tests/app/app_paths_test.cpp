#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
