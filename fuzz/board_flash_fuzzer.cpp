// What a write reads from a board's flash and from the file before it writes: the partition
// tables at 0x8000 and the application descriptions after their first segment header, any
// bytes on either side. The input is a flags byte, then parts split by "|PART|":
//   board table, board bootloader header + two otadata entries, board application,
//   then image segments, each a 4-byte little-endian address and its bytes.
// Checked: every line printed is one line; the settings are kept only when both tables list
// the same nvs, every image byte over it is erased and it lies inside the flash; the write
// leaves out exactly the kept range.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "esp32/board_firmware.h"
#include "esp32/boot_application.h"
#include "esp32/esp_image_format.h"
#include "esp32/flash_view.h"
#include "esp32/settings_keep.h"
#include "esp32/write_plan.h"
#include "fuzz_check.h"

using namespace vexlo::flashing;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::string_view kSplit = "|PART|";

std::vector<Bytes> parts(std::span<const std::uint8_t> data) {
    std::vector<Bytes> found;
    const auto* split = reinterpret_cast<const std::uint8_t*>(kSplit.data());
    auto at = data.begin();
    while (true) {
        const auto next = std::search(at, data.end(), split, split + kSplit.size());
        found.emplace_back(at, next);
        if (next == data.end())
            return found;
        at = next + static_cast<std::ptrdiff_t>(kSplit.size());
    }
}

Bytes bytesAt(const Bytes& source, std::size_t from, std::size_t size) {
    if (from >= source.size())
        return {};
    return Bytes(
        source.begin() + static_cast<std::ptrdiff_t>(from),
        source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), from + size)));
}

void checkOneLine(const std::string& line) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a console text is one line");
}

std::optional<FlashRange> nvsOf(const std::optional<esp_image::PartitionTable>& table) {
    if (!table || table->damaged)
        return std::nullopt;
    const auto* nvs = findPartition(*table, esp_image::kDataPartition, esp_image::kNvsSubtype);
    if (nvs == nullptr)
        return std::nullopt;
    return FlashRange{nvs->offset, nvs->size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool keepAsked = (data[0] & 1) != 0;
    const std::uint32_t flashSize = (1u << 20) << ((data[0] >> 1) & 3);  // 1, 2, 4 or 8 MB
    const std::vector<Bytes> pieces = parts({data + 1, size - 1});
    const Bytes none;
    const Bytes& boardTable = pieces.size() > 0 ? pieces[0] : none;
    const Bytes& boardBoot = pieces.size() > 1 ? pieces[1] : none;
    const Bytes& boardApp = pieces.size() > 2 ? pieces[2] : none;
    std::vector<ImageSegment> image;
    for (std::size_t i = 3; i < pieces.size(); ++i) {
        if (pieces[i].size() < 4)
            continue;
        const std::uint32_t address = pieces[i][0] | pieces[i][1] << 8 | pieces[i][2] << 16 |
                                      static_cast<std::uint32_t>(pieces[i][3]) << 24;
        image.push_back({address, Bytes(pieces[i].begin() + 4, pieces[i].end())});
    }

    // The board: its table at 0x8000, a bootloader header at 0x1000 followed by the two otadata
    // entries wherever the table puts them, and its application anywhere else.
    const auto read = [&](std::uint32_t address, std::uint32_t length) -> Bytes {
        FUZZ_CHECK(std::uint64_t{address} + length <= flashSize, "nothing read past the flash");
        if (address == esp_image::kPartitionTableAddress)
            return bytesAt(boardTable, 0, length);
        if (address == esp_image::kBootloaderAddress)
            return bytesAt(boardBoot, 0, length);
        const auto table = esp_image::readPartitionTable(boardTable);
        const auto* otadata =
            table ? findPartition(*table, esp_image::kDataPartition, esp_image::kOtaDataSubtype)
                  : nullptr;
        if (otadata != nullptr && address == otadata->offset)
            return bytesAt(boardBoot, esp_image::kHeaderSize, length);
        if (otadata != nullptr && address == otadata->offset + esp_image::kOtaEntrySpacing)
            return bytesAt(boardBoot, esp_image::kHeaderSize + esp_image::kOtaEntrySize, length);
        return bytesAt(boardApp, 0, length);
    };
    const BoardFirmware board = readBoardFirmware(read, flashSize);

    const ReportTexts texts;
    for (const std::string& line : firmwareLines(board.application, imageFirmware(image), texts))
        checkOneLine(line);

    const SettingsKeepDecision decision =
        decideSettingsKeep(board.table, flashSize, image, keepAsked);
    checkOneLine(settingsLine(decision, texts));
    const std::optional<FlashRange> keepable = keepableRange(image);
    if (decision.outcome != SettingsKeepDecision::Outcome::Kept)
        return 0;

    const FlashRange kept = decision.boardNvs;
    const FlashView view(image);
    FUZZ_CHECK(keepAsked, "kept only when asked");
    FUZZ_CHECK(nvsOf(board.table) == kept, "kept range is the board's nvs");
    const auto placedTable = view.at(esp_image::kPartitionTableAddress);
    FUZZ_CHECK(placedTable && nvsOf(esp_image::readPartitionTable(placedTable->bytes)) == kept,
               "the file's table lists the same nvs");
    FUZZ_CHECK(view.anyWithin(kept.offset, kept.size) && view.erasedWithin(kept.offset, kept.size),
               "the file places only erased bytes over the kept range");
    FUZZ_CHECK(kept.end() <= flashSize, "the kept range lies inside the flash");
    FUZZ_CHECK(keepable == kept, "the write is cut around the kept range");
    for (const ImageSegment& piece : cutAround(image, kept)) {
        const std::uint64_t end = piece.address + std::uint64_t{piece.data.size()};
        FUZZ_CHECK(liesWithin(piece, kept) || end <= kept.offset || piece.address >= kept.end(),
                   "every piece is either left out whole or written whole");
    }
    return 0;
}
