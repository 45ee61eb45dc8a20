// Which sectors of an image a write leaves out because the board already holds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "esp32/changed_runs.h"

namespace vexlo::flashing {
namespace {

constexpr std::uint32_t kSector = 0x1000;
constexpr std::uint32_t kBlock = 0x10000;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 4096);
    return bytes;
}

/// The board's flash holding the segments, as a full write leaves it.
std::vector<std::uint8_t> flashHolding(const std::vector<ImageSegment>& segments,
                                       std::size_t size = 0x200000) {
    std::vector<std::uint8_t> flash(size, 0xFF);
    for (const ImageSegment& segment : segments)
        std::copy(segment.data.begin(), segment.data.end(), flash.begin() + segment.address);
    return flash;
}

using Ranges = std::vector<std::pair<std::uint32_t, std::size_t>>;

Ranges rangesOf(const ChangedRuns& changed) {
    Ranges ranges;
    for (const ImageSegment& run : changed.runs)
        ranges.emplace_back(run.address, run.data.size());
    return ranges;
}

TEST(ChangedRuns, LeavesOutWhatTheBoardHolds) {
    const ImageSegment image{0x10000, pattern(0x40000, 1)};  // four probe blocks
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> changedSectors;  // board differs
        Ranges runs;
        std::size_t questions;
    };
    const Case cases[] = {
        {"the same image", {}, {}, 8},
        {"one sector inside a block", {{0x23000, 0}}, {{0x23000, kSector}}, 8 + 15},
        {"a block's first sector: the whole block", {{0x20000, 0}}, {{0x20000, kBlock}}, 7},
        {"two sectors side by side make one run",
         {{0x33000, 0}, {0x34000, 0}},
         {{0x33000, 2 * kSector}},
         8 + 15},
        {"the last sector of one block and the next block",
         {{0x2F000, 0}, {0x30000, 0}},
         {{0x2F000, kSector + kBlock}},
         7 + 15},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> flash = flashHolding({image});
        for (const auto& [address, value] : c.changedSectors)
            flash[address + 100] = static_cast<std::uint8_t>(~flash[address + 100]);
        const ChangedRuns changed = findChangedRuns({image}, digestOfKnownFlash(flash));
        EXPECT_EQ(rangesOf(changed), c.runs) << c.name;
        EXPECT_EQ(changed.questions, c.questions) << c.name;
        EXPECT_EQ(changed.imageBytes, image.data.size()) << c.name;
        std::size_t written = 0;
        for (const ImageSegment& run : changed.runs) {
            written += run.data.size();
            const auto from = image.data.begin() + (run.address - image.address);
            EXPECT_TRUE(std::equal(run.data.begin(), run.data.end(), from)) << c.name;
        }
        EXPECT_EQ(changed.writtenBytes, written) << c.name;
    }
}

TEST(ChangedRuns, RunsCarryTheImagesBytesAndNameTheirSegment) {
    // Two segments around a kept region, the second ending inside a sector.
    const std::vector<ImageSegment> segments = {{0x0, pattern(0x9000, 2)},
                                                {0xE000, pattern(0x22010, 3)}};
    std::vector<std::uint8_t> flash(0x100000, 0x00);  // differs everywhere
    const ChangedRuns changed = findChangedRuns(segments, digestOfKnownFlash(flash));
    ASSERT_EQ(changed.runs.size(), 2u);
    EXPECT_EQ(changed.segmentOf, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(changed.runs[0].data, segments[0].data);
    EXPECT_EQ(changed.runs[1].data, segments[1].data);
    EXPECT_EQ(changed.sameBytes(), 0u);
    // One question per probe block where each block differs from its first sector on: 0x0 (one
    // block), then 0xE000, 0x10000, 0x20000 and 0x30000 (the last sector holds 16 bytes).
    EXPECT_EQ(changed.questions, 5u);
}

TEST(ChangedRuns, TheTailOfALastSectorCountsAsErased) {
    // A full write erases the rest of the segment's last sector: a board holding other bytes
    // there gets that sector written, one holding erased bytes does not.
    const ImageSegment image{0x1000, pattern(0x1810, 4)};
    std::vector<std::uint8_t> flash = flashHolding({image});
    EXPECT_TRUE(findChangedRuns({image}, digestOfKnownFlash(flash)).runs.empty());
    flash[0x2F00] = 0x00;  // after the segment's end, in its last sector
    const ChangedRuns changed = findChangedRuns({image}, digestOfKnownFlash(flash));
    ASSERT_EQ(changed.runs.size(), 1u);
    EXPECT_EQ(changed.runs[0].address, 0x2000u);
    EXPECT_EQ(changed.runs[0].data.size(), 0x810u);
    EXPECT_EQ(changed.writtenBytes, 0x810u);
}

TEST(ChangedRuns, AWriteCutShortIsResumedWhereItStopped) {
    const ImageSegment image{0x0, pattern(0x100000, 5)};
    std::vector<std::uint8_t> flash = flashHolding({image});
    // Cut at 60 %: the stub had erased up to the end of its block, the rest holds old bytes.
    const std::uint32_t cut = 0x99800;
    std::fill(flash.begin() + cut, flash.begin() + 0xA0000, 0xFF);
    std::fill(flash.begin() + 0xA0000, flash.begin() + 0x100000, 0x5A);
    const ChangedRuns changed = findChangedRuns({image}, digestOfKnownFlash(flash));
    EXPECT_EQ(rangesOf(changed), (Ranges{{0x99000, 0x100000 - 0x99000}}));
    EXPECT_EQ(changed.runs[0].data,
              std::vector<std::uint8_t>(image.data.begin() + 0x99000, image.data.end()));
}

TEST(ChangedRuns, KilobyteTexts) {
    EXPECT_EQ(kilobytesText(0), "0 KB");
    EXPECT_EQ(kilobytesText(100), "1 KB");
    EXPECT_EQ(kilobytesText(44 * 1024), "44 KB");
    EXPECT_EQ(kilobytesText(1u << 20), "1,024 KB");
    EXPECT_EQ(kilobytesText(16u << 20), "16,384 KB");
    EXPECT_EQ(kilobytesText(std::uint64_t{1} << 40), "1,073,741,824 KB");
}

}  // namespace
}  // namespace vexlo::flashing
