// Where a write that keeps the board's settings erases: never inside them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "esp32/settings_keep.h"
#include "esp32/write_plan.h"
#include "esp32_test_images.h"

namespace vexlo::flashing {
namespace {

constexpr FlashRange kNvs{0x9000, 0x6000};

ImageSegment segmentOf(std::uint32_t address, std::size_t size) {
    return {address, std::vector<std::uint8_t>(size, 0x5A)};
}

// The pieces of a merged image that a write sends once its nvs is cut out: none of them erases a
// sector of the nvs, also when the image's last piece before it is shorter than a sector.
TEST(WritePlan, PiecesAroundTheKeptSettingsNeverReachIntoThem) {
    const testing::ImageBytes merged =
        testing::fullImage(0x28000, testing::firmwareLikeBytes(8192, 7));
    const std::vector<std::vector<ImageSegment>> images = {
        {{0, merged}},
        // bootloader, a table shorter than its sector, an erased nvs and the application
        {{0x1000, testing::bootloaderImage()},
         {0x8000, testing::partitionTable()},
         {0x9000, std::vector<std::uint8_t>(0x6000, 0xFF)},
         {0x10000, testing::firmwareLikeBytes(0x18000, 3)}},
    };
    for (const std::vector<ImageSegment>& image : images) {
        const std::optional<FlashRange> keepable = keepableRange(image);
        ASSERT_TRUE(keepable);
        EXPECT_EQ(*keepable, kNvs);
        std::vector<ImageSegment> written;
        for (ImageSegment& piece : cutAround(image, *keepable)) {
            if (!liesWithin(piece, *keepable))
                written.push_back(std::move(piece));
        }
        EXPECT_EQ(firstReachingInto(written, kNvs), nullptr);
        EXPECT_NE(firstReachingInto(image, kNvs), nullptr);
    }
}

TEST(WritePlan, ASegmentReachesWhatItsSectorsCover) {
    struct Case {
        std::uint32_t address;
        std::size_t size;
        FlashRange sectors;
        bool reachesNvs;
    } cases[] = {
        {0x8000, 0x1000, {0x8000, 0x1000}, false},  // ends where the nvs begins
        {0x8000, 0xC00, {0x8000, 0x1000}, false},   // its last sector is erased whole
        {0x8000, 0x1001, {0x8000, 0x2000}, true},   // one byte into the nvs's first sector
        {0x8800, 0x900, {0x8000, 0x2000}, true},    // starts inside a sector
        {0xF000, 0x100, {0xF000, 0x1000}, false},   // starts where the nvs ends
        {0xEF00, 0x200, {0xE000, 0x2000}, true},    // starts in the nvs's last sector
        {0x0, 0x30000, {0x0, 0x30000}, true},       // runs across it
        {0x9000, 0, {0x9000, 0}, false},            // nothing to write
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ImageSegment segment = segmentOf(c.address, c.size);
        EXPECT_EQ(sectorsOf(segment), c.sectors);
        const std::vector<ImageSegment> segments = {segmentOf(0x1000, 0x100), segment};
        const ImageSegment* reaching = firstReachingInto(segments, kNvs);
        EXPECT_EQ(reaching != nullptr, c.reachesNvs);
        if (reaching) {
            EXPECT_EQ(reaching->address, c.address);
        }
    }
}

}  // namespace
}  // namespace vexlo::flashing
