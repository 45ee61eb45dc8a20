// The flasher stub file the build puts into the resource folder, and broken ones.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "esp32/flasher_stub.h"

namespace vexlo::flashing {
namespace {

namespace fs = std::filesystem;

TEST(FlasherStubFile, TheBuildsStubIsTheClassicEsp32One) {
    const fs::path file = flasherStubFile();
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const FlasherStub stub = loadFlasherStub(file);
    EXPECT_EQ(stub.entry, 0x400BE5ECu);
    ASSERT_EQ(stub.segments.size(), 2u);
    EXPECT_EQ(stub.segments[0].address, 0x400BE000u);
    EXPECT_EQ(stub.segments[0].bytes.size(), 3532u);
    EXPECT_EQ(stub.segments[1].address, 0x3FFDEBA8u);
    EXPECT_EQ(stub.segments[1].bytes.size(), 156u);
}

TEST(FlasherStubFile, Base64) {
    EXPECT_EQ(decodeBase64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(decodeBase64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(decodeBase64("TQ=="), (std::vector<std::uint8_t>{'M'}));
    EXPECT_EQ(decodeBase64("/+8A"), (std::vector<std::uint8_t>{0xFF, 0xEF, 0x00}));
    for (const char* bad : {"TW!u", "T", "TQ==TQ==", "TQ==="}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decodeBase64(bad), StubUnavailable);
    }
}

TEST(FlasherStubFile, BrokenFilesAreUnavailableWithTheReason) {
    const fs::path folder =
        fs::temp_directory_path() / ("stub_file_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"not json", "{\"entry\": ", "is not a stub JSON file"},
        {"no entry", R"({"text": "AAAA", "text_start": 1074520064})", "\"entry\" is missing"},
        {"no text", R"({"entry": 1074521580})", "\"text\" is missing"},
        {"bad base64", R"({"entry": 1, "text": "A*AA", "text_start": 2})", "not base64"},
        {"address too big", R"({"entry": 4294967296, "text": "AAAA", "text_start": 2})",
         "\"entry\" is missing or not an address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "stub.json";
        std::ofstream(file) << c.text;
        try {
            loadFlasherStub(file);
            ADD_FAILURE() << "no error";
        } catch (const StubUnavailable& problem) {
            EXPECT_NE(std::string(problem.what()).find(c.reason), std::string::npos)
                << problem.what();
        }
    }
    EXPECT_THROW(loadFlasherStub(folder / "missing.json"), StubUnavailable);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::flashing
