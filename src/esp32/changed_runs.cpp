#include "esp32/changed_runs.h"

#include <algorithm>

#include "esp32/esp32_registers.h"
#include "esp32/md5.h"

namespace vexlo::flashing {

namespace {

constexpr std::uint64_t kSector = esp32::kFlashSectorSize;

std::uint64_t sectorEnd(std::uint64_t address) {
    return (address + kSector - 1) / kSector * kSector;
}

/// One segment and the flash a full write of it leaves, up to the end of its last sector.
class SegmentView {
  public:
    explicit SegmentView(const ImageSegment& segment)
        : segment_(segment),
          end_(segment.address + segment.data.size()),
          sectorsEnd_(sectorEnd(end_)) {}

    std::uint64_t begin() const { return segment_.address; }
    std::uint64_t sectorsEnd() const { return sectorsEnd_; }

    /// The digest a full write leaves in [from, to): the segment's bytes, erased after them.
    std::string expected(std::uint64_t from, std::uint64_t to) const {
        Md5 md5;
        const std::uint64_t dataTo = std::min(to, end_);
        if (from < dataTo)
            md5.update(segment_.data.data() + (from - segment_.address), dataTo - from);
        if (to > std::max(from, end_))
            md5.updateRepeated(0xFF, to - std::max(from, end_));
        return md5.finishHex();
    }

    /// The segment's bytes in [from, to) as a run of their own.
    ImageSegment run(std::uint64_t from, std::uint64_t to) const {
        const std::uint64_t dataTo = std::min(to, end_);
        const auto first = segment_.data.begin() + static_cast<std::ptrdiff_t>(from - begin());
        return {
            static_cast<std::uint32_t>(from),
            std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(dataTo - from))};
    }

  private:
    const ImageSegment& segment_;
    std::uint64_t end_;
    std::uint64_t sectorsEnd_;
};

/// Asks the board and compares; counts the question.
class Prober {
  public:
    Prober(const BoardDigest& board, std::size_t& questions)
        : board_(board), questions_(questions) {}

    bool holds(const SegmentView& view, std::uint64_t from, std::uint64_t to) {
        ++questions_;
        return board_(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)) ==
               view.expected(from, to);
    }

  private:
    const BoardDigest& board_;
    std::size_t& questions_;
};

/// Adds [from, to) to the marked ranges, joining it to the last one when they touch.
void mark(std::vector<std::pair<std::uint64_t, std::uint64_t>>& marked, std::uint64_t from,
          std::uint64_t to) {
    if (!marked.empty() && marked.back().second == from)
        marked.back().second = to;
    else
        marked.emplace_back(from, to);
}

}  // namespace

ChangedRuns findChangedRuns(const std::vector<ImageSegment>& segments, const BoardDigest& board,
                            std::uint32_t probeBlock) {
    ChangedRuns found;
    Prober prober(board, found.questions);
    const std::uint64_t block = std::max<std::uint64_t>(probeBlock / kSector * kSector, kSector);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const ImageSegment& segment = segments[index];
        found.imageBytes += segment.data.size();
        if (segment.data.empty())
            continue;
        const SegmentView view(segment);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> marked;
        for (std::uint64_t start = view.begin(); start < view.sectorsEnd();) {
            const std::uint64_t stop = std::min((start / block + 1) * block, view.sectorsEnd());
            const std::uint64_t firstEnd = std::min(start + kSector, stop);
            if (!prober.holds(view, start, firstEnd)) {
                mark(marked, start, stop);
            } else if (firstEnd < stop && !prober.holds(view, firstEnd, stop)) {
                for (std::uint64_t sector = firstEnd; sector < stop; sector += kSector) {
                    const std::uint64_t next = std::min(sector + kSector, stop);
                    if (!prober.holds(view, sector, next))
                        mark(marked, sector, next);
                }
            }
            start = stop;
        }
        for (const auto& [from, to] : marked) {
            found.runs.push_back(view.run(from, to));
            found.segmentOf.push_back(index);
            found.writtenBytes += found.runs.back().data.size();
        }
    }
    return found;
}

BoardDigest digestOfKnownFlash(const std::vector<std::uint8_t>& flash) {
    return [&flash](std::uint32_t address, std::uint32_t size) -> std::string {
        if (static_cast<std::uint64_t>(address) + size > flash.size())
            return {};  // not known: taken as different
        return Md5::hexOf(flash.data() + address, size);
    };
}

std::string kilobytesText(std::uint64_t bytes) {
    const std::string digits = std::to_string((bytes + 1023) / 1024);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped + " KB";
}

}  // namespace vexlo::flashing
