#pragma once

// ESP32 images made from the public image format, for tests and benchmarks: no real firmware.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::testing {

using ImageBytes = std::vector<std::uint8_t>;

/// @brief Header settings of the images made here unless told otherwise: DOUT, 4MB, 80 MHz,
/// what the flashing windows ask for by default.
inline constexpr std::uint8_t kTestFlashMode = 3;
inline constexpr std::uint8_t kTestFlashSizeFreq = 0x2F;

/// @brief One segment of an image: its load address and bytes.
struct TestSegment {
    std::uint32_t loadAddress = 0;
    ImageBytes data;
};

/// @brief An image: header and extended header (`chipId`, the digest flag), the segments, zero
/// padding, the checksum and, with `appendDigest`, the SHA-256 of all of it.
ImageBytes espImage(const std::vector<TestSegment>& segments, std::uint16_t chipId = 0,
                    bool appendDigest = true, std::uint8_t flashMode = kTestFlashMode,
                    std::uint8_t flashSizeFreq = kTestFlashSizeFreq);

/// @brief A small second-stage bootloader image (no application descriptor).
ImageBytes bootloaderImage(std::uint16_t chipId = 0);

/// @brief What an application's descriptor says about it.
struct AppIdentity {
    std::string project = "grbl_esp32";
    std::string version = "1.0.0";
    std::string date = "Mar  1 2024";
    std::string time = "10:07:35";
    std::string idf = "v4.4.7";
};

/// @brief An application image whose first segment begins with the application descriptor and
/// holds `code` after it.
ImageBytes applicationImage(const ImageBytes& code, std::uint16_t chipId = 0,
                            const AppIdentity& identity = {});

/// @brief One row of a partition table.
struct TestPartition {
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string label;
};

/// @brief A partition table of the rows, with its MD5 row.
ImageBytes partitionTable(const std::vector<TestPartition>& rows);

/// @brief A partition table (nvs, phy_init, a factory application at 0x10000 of `appSize`)
/// with its MD5 row.
ImageBytes partitionTable(std::uint32_t appSize = 0x100000);

/// @brief A full image for 0x0: erased bytes, the bootloader at 0x1000, the partition table at
/// 0x8000 and the application at 0x10000, exactly `size` bytes long (at least
/// kSmallestFullImage), its application's code taken from `content` (repeated if short).
ImageBytes fullImage(std::size_t size, const ImageBytes& content, std::uint16_t chipId = 0,
                     const AppIdentity& identity = {}, const ImageBytes& table = partitionTable());
inline constexpr std::size_t kSmallestFullImage = 0x10000 + 1024;

/// @brief A sound image for 0x0 of exactly `size` bytes: a full image when there is room for
/// one, else erased bytes, the bootloader at 0x1000 and `content` after it (no partition table,
/// no application), for tests that want a small image.
ImageBytes bootableImage(std::size_t size, const ImageBytes& content);
inline constexpr std::size_t kSmallestBootableImage = 0x4000;

/// @brief Offsets of the parts inside a full image made by fullImage.
inline constexpr std::size_t kBootloaderOffset = 0x1000;
inline constexpr std::size_t kPartitionTableOffset = 0x8000;
inline constexpr std::size_t kApplicationOffset = 0x10000;

/// @brief An Intel HEX text placing `data` at `address` (extended linear address records).
std::string intelHex(std::uint32_t address, const ImageBytes& data);

/// @brief Bytes that compress somewhat like code (runs of small values, words, zeros, noise).
ImageBytes firmwareLikeBytes(std::size_t size, std::uint32_t seed);

/// @brief A file's bytes (none when it cannot be read), and a file written with bytes.
ImageBytes readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const ImageBytes& bytes);

}  // namespace vexlo::testing
