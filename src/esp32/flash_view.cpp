#include "esp32/flash_view.h"

#include <algorithm>

namespace vexlo::flashing {

namespace {

/// The part of a segment inside [address, address + size), as offsets into its data.
struct Overlap {
    std::size_t begin = 0, end = 0;
};

Overlap overlap(const ImageSegment& segment, std::uint32_t address, std::uint32_t size) {
    const std::uint64_t start = segment.address;
    const std::uint64_t stop = start + segment.data.size();
    const std::uint64_t from = std::max<std::uint64_t>(start, address);
    const std::uint64_t to = std::min<std::uint64_t>(stop, std::uint64_t{address} + size);
    if (from >= to)
        return {};
    return {static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - start)};
}

}  // namespace

FlashView::FlashView(const std::vector<PlacedImageFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const ImageSegment& segment : files[i].segments)
            pieces_.push_back({i, &segment});
    }
}

FlashView::FlashView(const std::vector<ImageSegment>& segments) {
    for (const ImageSegment& segment : segments)
        pieces_.push_back({0, &segment});
}

std::optional<FlashView::Found> FlashView::at(std::uint32_t address) const {
    for (const Piece& piece : pieces_) {
        const ImageSegment& segment = *piece.segment;
        if (address >= segment.address && address - segment.address < segment.data.size()) {
            return Found{
                piece.file,
                std::span<const std::uint8_t>(segment.data).subspan(address - segment.address)};
        }
    }
    return std::nullopt;
}

bool FlashView::anyBelow(std::uint32_t address) const {
    return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& piece) {
        return piece.segment->address < address && !piece.segment->data.empty();
    });
}

bool FlashView::anyWithin(std::uint32_t address, std::uint32_t size) const {
    return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& piece) {
        const Overlap part = overlap(*piece.segment, address, size);
        return part.end > part.begin;
    });
}

bool FlashView::erasedWithin(std::uint32_t address, std::uint32_t size) const {
    return std::all_of(pieces_.begin(), pieces_.end(), [&](const Piece& piece) {
        const Overlap part = overlap(*piece.segment, address, size);
        const auto& data = piece.segment->data;
        return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(part.begin),
                           data.begin() + static_cast<std::ptrdiff_t>(part.end),
                           [](std::uint8_t b) { return b == 0xFF; });
    });
}

}  // namespace vexlo::flashing
