#include "esp32/write_plan.h"

#include <algorithm>

#include "esp32/esp32_registers.h"

namespace vexlo::flashing {

namespace {

/// The segment's bytes in [from, to) (flash addresses), as a segment; empty when none.
ImageSegment slice(const ImageSegment& segment, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t start = std::max<std::uint64_t>(segment.address, from);
    const std::uint64_t stop = std::min<std::uint64_t>(segment.address + segment.data.size(), to);
    if (start >= stop)
        return {};
    const auto first = segment.data.begin() + static_cast<std::ptrdiff_t>(start - segment.address);
    return {static_cast<std::uint32_t>(start),
            std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(stop - start))};
}

}  // namespace

std::vector<ImageSegment> cutAround(std::vector<ImageSegment> segments, const FlashRange& range) {
    std::vector<ImageSegment> pieces;
    for (ImageSegment& segment : segments) {
        const std::uint64_t end = segment.address + segment.data.size();
        if (end <= range.offset || segment.address >= range.end()) {
            pieces.push_back(std::move(segment));
            continue;
        }
        ImageSegment parts[] = {slice(segment, 0, range.offset),
                                slice(segment, range.offset, range.end()),
                                slice(segment, range.end(), end)};
        for (ImageSegment& piece : parts) {
            if (!piece.data.empty())
                pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

bool liesWithin(const ImageSegment& segment, const FlashRange& range) {
    return segment.address >= range.offset && segment.address + segment.data.size() <= range.end();
}

FlashRange sectorsOf(const ImageSegment& segment) {
    constexpr std::uint64_t sector = esp32::kFlashSectorSize;
    const std::uint64_t first = segment.address / sector * sector;
    const std::uint64_t end =
        (segment.address + segment.data.size() + sector - 1) / sector * sector;
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first)};
}

const ImageSegment* firstReachingInto(const std::vector<ImageSegment>& segments,
                                      const FlashRange& range) {
    for (const ImageSegment& segment : segments) {
        if (segment.data.empty() || range.size == 0)
            continue;
        const FlashRange sectors = sectorsOf(segment);
        if (sectors.offset < range.end() && range.offset < sectors.end())
            return &segment;
    }
    return nullptr;
}

}  // namespace vexlo::flashing
