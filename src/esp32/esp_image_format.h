#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// @brief The ESP image format as Espressif documents it: an image header, an extended header,
/// segments, a checksum and an optional SHA-256 digest; and the partition table.
namespace vexlo::flashing::esp_image {

inline constexpr std::uint8_t kImageMagic = 0xE9;
inline constexpr std::size_t kHeaderSize = 8 + 16;  ///< header and extended header
inline constexpr std::size_t kDigestSize = 32;
inline constexpr std::size_t kMaxSegments = 16;
inline constexpr std::uint16_t kEsp32ChipId = 0;
inline constexpr std::uint32_t kAppDescriptorMagic = 0xABCD5432;

/// @brief Where the ESP32 keeps the parts of a full image.
inline constexpr std::uint32_t kBootloaderAddress = 0x1000;
inline constexpr std::uint32_t kPartitionTableAddress = 0x8000;
inline constexpr std::uint32_t kFirstAppAddress = 0x10000;

/// @brief Offsets of the header bytes that hold the flash settings.
inline constexpr std::size_t kFlashModeOffset = 2;
inline constexpr std::size_t kFlashSizeFreqOffset = 3;

/// @brief The fixed part at an image's start.
struct ImageHeader {
    std::uint8_t segmentCount = 0;
    std::uint8_t flashMode = 0;      ///< 0 QIO, 1 QOUT, 2 DIO, 3 DOUT
    std::uint8_t flashSizeFreq = 0;  ///< size code in the high nibble, frequency code in the low
    std::uint32_t entry = 0;
    std::uint16_t chipId = 0;
    bool digestAppended = false;
};

/// @brief What is wrong with an image whose header is readable.
enum class ImageDefect { None, BadSegmentCount, CutShort, ChecksumWrong, DigestWrong };

/// @brief An image read as far as its bytes allow.
struct ImageLayout {
    ImageHeader header;
    ImageDefect defect = ImageDefect::None;
    bool hasAppDescriptor = false;  ///< its first segment begins with the application descriptor
    std::size_t digestOffset = 0;   ///< where the digest sits (just after the checksum)
    std::size_t length = 0;         ///< the whole image, digest included
};

/// @brief The header, when the bytes begin with the image magic and hold both headers.
std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes);

/// @brief Reads the image at the start of `bytes`: its segments, checksum and digest; nothing
/// when the bytes do not begin with an image header.
std::optional<ImageLayout> readImage(std::span<const std::uint8_t> bytes);

/// @brief Recomputes the checksum byte and, when the header asks for it, the appended digest of
/// a sound image at the start of `bytes` (after its header was changed).
void resealImage(std::span<std::uint8_t> bytes, const ImageLayout& layout);

/// @brief The chip an image header's chip id names ("ESP32-S3"), or "chip id N".
std::string chipName(std::uint16_t chipId);

/// @brief A short text for a defect ("its checksum is wrong").
std::string defectText(ImageDefect defect);

/// @brief One row of a partition table.
struct Partition {
    std::uint8_t type = 0;  ///< 0 application, 1 data
    std::uint8_t subtype = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string label;
};

/// @brief A partition table as read from its first row on.
struct PartitionTable {
    std::vector<Partition> partitions;
    bool damaged = false;  ///< a row that is neither a partition, the MD5 row nor the end, or a
                           ///< wrong MD5 of the rows
};

/// @brief The table at the start of `bytes`, when its first row is a partition row.
std::optional<PartitionTable> readPartitionTable(std::span<const std::uint8_t> bytes);

/// @brief The most a partition table takes at its address.
inline constexpr std::size_t kPartitionTableSize = 0xC00;

/// @brief Partition types and the subtypes read here.
inline constexpr std::uint8_t kAppPartition = 0;
inline constexpr std::uint8_t kDataPartition = 1;
inline constexpr std::uint8_t kFactorySubtype = 0x00;  ///< application
inline constexpr std::uint8_t kOtaSlotSubtype = 0x10;  ///< application ota_0; ota_n is 0x10 + n
inline constexpr std::uint8_t kOtaDataSubtype = 0x00;  ///< data: which ota slot starts
inline constexpr std::uint8_t kNvsSubtype = 0x02;      ///< data: key-value settings

/// @brief The first partition of the type and subtype, or nullptr.
const Partition* findPartition(const PartitionTable& table, std::uint8_t type,
                               std::uint8_t subtype);

}  // namespace vexlo::flashing::esp_image
