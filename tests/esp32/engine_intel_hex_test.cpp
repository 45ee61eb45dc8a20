#include <gtest/gtest.h>

#include "esp32/chip_tool.h"
#include "esp32/intel_hex.h"

namespace vexlo::flashing {
namespace {

TEST(IntelHex, ReadsSegmentsAtTheirAddresses) {
    // Two records join into one run; an extended linear address moves the next to 0x00010000;
    // a start address record means nothing to the flash. CRLF line ends and a blank line.
    const char* text =
        ":0400000001020304F2\r\n"
        ":020004000506EF\r\n"
        "\r\n"
        ":020000040001F9\r\n"
        ":01000000AA55\r\n"
        ":0400000540000000B7\r\n"
        ":00000001FF\r\n";
    const auto segments = parseIntelHex(text);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].address, 0u);
    EXPECT_EQ(segments[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(segments[1].address, 0x10000u);
    EXPECT_EQ(segments[1].data, std::vector<std::uint8_t>{0xAA});
}

TEST(IntelHex, ExtendedSegmentAddress) {
    const auto segments = parseIntelHex(":020000021000EC\n:0100000011EE\n:00000001FF\n");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].address, 0x10000u);
}

TEST(IntelHex, RefusesBrokenFiles) {
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"bad checksum", ":0400000001020304F3\n:00000001FF\n", "line 1: checksum mismatch"},
        {"no colon", "0400000001020304F2\n:00000001FF\n", "line 1: a record must begin"},
        {"not hex", ":04000000010203G4F2\n:00000001FF\n", "not a hexadecimal digit"},
        {"count mismatch", ":0500000001020304F1\n:00000001FF\n", "byte count 5"},
        {"odd length", ":0400000001020304F\n", "record too short"},
        {"missing end", ":0400000001020304F2\n", "end-of-file record is missing"},
        {"overlap", ":0400000001020304F2\n:0100020009F4\n:00000001FF\n", "line 2: data overlaps"},
        {"unknown type", ":00000006FA\n:00000001FF\n", "unknown record type 6"},
        {"data after end", ":00000001FF\n:0100000011EE\n", "line 2: data after the end"},
        {"no data", ":00000001FF\n", "holds no data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseIntelHex(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace vexlo::flashing
