#include "esp32/esp_image_format.h"

#include <algorithm>
#include <cstring>

#include "esp32/md5.h"
#include "esp32/sha256.h"

namespace vexlo::flashing::esp_image {

namespace {

constexpr std::size_t kChipIdOffset = 12;
constexpr std::size_t kDigestFlagOffset = 23;
constexpr std::uint8_t kChecksumSeed = 0xEF;

constexpr std::size_t kPartitionRowSize = 32;

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

/// Walks the segments; the checksum's offset, or nothing when the bytes end first.
std::optional<std::size_t> walkSegments(std::span<const std::uint8_t> bytes,
                                        const ImageHeader& header, std::uint8_t& checksum,
                                        bool& hasAppDescriptor) {
    checksum = kChecksumSeed;
    std::size_t position = kHeaderSize;
    for (int i = 0; i < header.segmentCount; ++i) {
        if (bytes.size() - position < 8)
            return std::nullopt;
        const std::uint32_t length = readU32(bytes, position + 4);
        position += 8;
        if (bytes.size() - position < length)
            return std::nullopt;
        if (i == 0 && length >= 4)
            hasAppDescriptor = readU32(bytes, position) == kAppDescriptorMagic;
        for (std::size_t j = 0; j < length; ++j)
            checksum ^= bytes[position + j];
        position += length;
    }
    // Zero padding so that the checksum byte ends a 16-byte boundary.
    const std::size_t checksumOffset = (position + 16) / 16 * 16 - 1;
    if (checksumOffset >= bytes.size())
        return std::nullopt;
    return checksumOffset;
}

}  // namespace

std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || bytes[0] != kImageMagic)
        return std::nullopt;
    ImageHeader header;
    header.segmentCount = bytes[1];
    header.flashMode = bytes[kFlashModeOffset];
    header.flashSizeFreq = bytes[kFlashSizeFreqOffset];
    header.entry = readU32(bytes, 4);
    header.chipId =
        static_cast<std::uint16_t>(bytes[kChipIdOffset] | bytes[kChipIdOffset + 1] << 8);
    header.digestAppended = bytes[kDigestFlagOffset] == 1;
    return header;
}

std::optional<ImageLayout> readImage(std::span<const std::uint8_t> bytes) {
    const std::optional<ImageHeader> header = readImageHeader(bytes);
    if (!header)
        return std::nullopt;
    ImageLayout layout;
    layout.header = *header;
    if (header->segmentCount == 0 || header->segmentCount > kMaxSegments) {
        layout.defect = ImageDefect::BadSegmentCount;
        return layout;
    }
    std::uint8_t checksum = 0;
    const std::optional<std::size_t> checksumOffset =
        walkSegments(bytes, *header, checksum, layout.hasAppDescriptor);
    if (!checksumOffset) {
        layout.defect = ImageDefect::CutShort;
        return layout;
    }
    layout.digestOffset = *checksumOffset + 1;
    layout.length = layout.digestOffset + (header->digestAppended ? kDigestSize : 0);
    if (layout.length > bytes.size()) {
        layout.defect = ImageDefect::CutShort;
    } else if (bytes[*checksumOffset] != checksum) {
        layout.defect = ImageDefect::ChecksumWrong;
    } else if (header->digestAppended) {
        const auto digest = sha256(bytes.data(), layout.digestOffset);
        if (!std::equal(digest.begin(), digest.end(), bytes.begin() + layout.digestOffset))
            layout.defect = ImageDefect::DigestWrong;
    }
    return layout;
}

void resealImage(std::span<std::uint8_t> bytes, const ImageLayout& layout) {
    std::uint8_t checksum = 0;
    bool descriptor = false;
    const std::optional<std::size_t> checksumOffset =
        walkSegments(bytes, layout.header, checksum, descriptor);
    if (!checksumOffset)
        return;
    bytes[*checksumOffset] = checksum;
    if (layout.header.digestAppended && layout.length <= bytes.size()) {
        const auto digest = sha256(bytes.data(), layout.digestOffset);
        std::copy(digest.begin(), digest.end(), bytes.begin() + layout.digestOffset);
    }
}

std::string chipName(std::uint16_t chipId) {
    switch (chipId) {
        case 0:
            return "ESP32";
        case 2:
            return "ESP32-S2";
        case 5:
            return "ESP32-C3";
        case 9:
            return "ESP32-S3";
        case 12:
            return "ESP32-C2";
        case 13:
            return "ESP32-C6";
        case 16:
            return "ESP32-H2";
        default:
            return "chip id " + std::to_string(chipId);
    }
}

std::string defectText(ImageDefect defect) {
    switch (defect) {
        case ImageDefect::None:
            return "it is sound";
        case ImageDefect::BadSegmentCount:
            return "its header is corrupted";
        case ImageDefect::CutShort:
            return "it is cut short";
        case ImageDefect::ChecksumWrong:
            return "its checksum is wrong";
        case ImageDefect::DigestWrong:
            return "its SHA-256 digest is wrong";
    }
    return "it is damaged";
}

std::optional<PartitionTable> readPartitionTable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPartitionRowSize || bytes[0] != 0xAA || bytes[1] != 0x50)
        return std::nullopt;
    PartitionTable table;
    Md5 rowsDigest;
    const std::size_t end = std::min(bytes.size(), kPartitionTableSize);
    for (std::size_t row = 0; row + kPartitionRowSize <= end; row += kPartitionRowSize) {
        const std::span<const std::uint8_t> entry = bytes.subspan(row, kPartitionRowSize);
        if (entry[0] == 0xAA && entry[1] == 0x50) {
            Partition partition;
            partition.type = entry[2];
            partition.subtype = entry[3];
            partition.offset = readU32(entry, 4);
            partition.size = readU32(entry, 8);
            const char* label = reinterpret_cast<const char*>(entry.data() + 12);
            partition.label.assign(label, strnlen(label, 16));
            table.partitions.push_back(std::move(partition));
            rowsDigest.update(entry.data(), entry.size());
            continue;
        }
        if (entry[0] == 0xEB && entry[1] == 0xEB) {
            const auto digest = rowsDigest.finish();
            table.damaged = !std::equal(digest.begin(), digest.end(), entry.begin() + 16);
            return table;
        }
        // The end of the table, or a damaged row.
        table.damaged = !std::all_of(entry.begin(), entry.end(), [](auto b) { return b == 0xFF; });
        return table;
    }
    return table;  // the bytes end inside the table: what they hold is all there is to check
}

const Partition* findPartition(const PartitionTable& table, std::uint8_t type,
                               std::uint8_t subtype) {
    for (const Partition& partition : table.partitions) {
        if (partition.type == type && partition.subtype == subtype)
            return &partition;
    }
    return nullptr;
}

}  // namespace vexlo::flashing::esp_image
