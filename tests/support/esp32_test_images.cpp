/*
 * Builds ESP32 flash images in memory, byte by byte, so that tests have well-formed input with
 * known content. espImage does the framing (header, segments, checksum, digest); the bootloader
 * and application builders only choose segments for it. fullImage lays their results and a
 * partition table out at fixed flash offsets, and bootableImage falls back to a bootloader
 * followed by filler when the size is too small for that. The results depend only on the
 * arguments, since the filler comes from a seeded generator. Separate helpers write bytes as Intel
 * HEX text and move them to and from files.
 */
#include "esp32_test_images.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "esp32/md5.h"
#include "esp32/sha256.h"

namespace vexlo::testing {

namespace {

// Appends the value lowest byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34
// 12.
void putU32(ImageBytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes `part` over what is already at `offset`, growing the image first if needed. The gap is
// filled with 0xFF, as erased flash reads: with the bootloader ending at 0x35A0, placing the table
// at 0x8000 fills 0x35A0 to 0x7FFF.
void placeAt(ImageBytes& image, std::size_t offset, const ImageBytes& part) {
    if (image.size() < offset + part.size())
        image.resize(offset + part.size(), 0xFF);
    std::copy(part.begin(), part.end(), image.begin() + offset);
}

// A row is 32 bytes: 4 for magic, type and subtype, 4 for the offset, 4 for the size, 16 for the
// zero-padded label and 4 for the flags.
ImageBytes partitionRow(std::uint8_t type, std::uint8_t subtype, std::uint32_t offset,
                        std::uint32_t size, const std::string& label) {
    ImageBytes row = {0xAA, 0x50, type, subtype};
    putU32(row, offset);
    putU32(row, size);
    ImageBytes name(16, 0);
    std::copy(label.begin(), label.end(), name.begin());
    row.insert(row.end(), name.begin(), name.end());
    putU32(row, 0);  // flags
    return row;
}

/// Image bytes beyond `code` for the application descriptor and the image's framing.
constexpr std::size_t kApplicationOverhead = 24 + 8 + 8 + 256 + 16 + 32;

}  // namespace

ImageBytes espImage(const std::vector<TestSegment>& segments, std::uint16_t chipId,
                    bool appendDigest, std::uint8_t flashMode, std::uint8_t flashSizeFreq) {
    // These 4 bytes, the entry address and the 16 bytes of `extended` make up the 24-byte header.
    // The segment count has a single byte to fit in.
    ImageBytes image = {0xE9, static_cast<std::uint8_t>(segments.size()), flashMode, flashSizeFreq};
    putU32(image, segments.empty() ? 0 : segments.front().loadAddress + 0x40);  // entry
    // Extended header: WP pin, drive settings, chip id, revisions, reserved, digest flag.
    const ImageBytes extended = {0xEE,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(chipId),
                                 static_cast<std::uint8_t>(chipId >> 8),
                                 0,
                                 0,
                                 0,
                                 0xFF,
                                 0xFF,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(appendDigest ? 1 : 0)};
    image.insert(image.end(), extended.begin(), extended.end());
    // The checksum starts from 0xEF and takes in the segments' data only, not their addresses,
    // lengths or the header.
    std::uint8_t checksum = 0xEF;
    for (const TestSegment& segment : segments) {
        putU32(image, segment.loadAddress);
        putU32(image, static_cast<std::uint32_t>(segment.data.size()));
        image.insert(image.end(), segment.data.begin(), segment.data.end());
        for (std::uint8_t byte : segment.data)
            checksum ^= byte;
    }
    // Padding stops one byte short of a multiple of 16 so that the checksum lands on the last byte
    // of a 16-byte block. A body of 9596 bytes gets 3 zeros and the checksum, 9600 in all; one of
    // 976 gets 15 zeros.
    while (image.size() % 16 != 15)
        image.push_back(0);
    image.push_back(checksum);
    if (appendDigest) {
        // The digest is taken after the checksum is in place, so it covers everything before
        // itself. Changing any earlier byte afterwards would make it wrong.
        const auto digest = flashing::sha256(image.data(), image.size());
        image.insert(image.end(), digest.begin(), digest.end());
    }
    return image;
}

// The result is 9632 bytes: 24 of header, three 8-byte segment headers, 9548 of data, 4 of padding
// and checksum, and 32 of digest. Placed at 0x1000 it ends at 0x35A0, below
// kSmallestBootableImage; larger segments must keep to that limit and stay clear of the partition
// table at 0x8000.
ImageBytes bootloaderImage(std::uint16_t chipId) {
    return espImage({{0x3FFF0000, firmwareLikeBytes(2048, 11)},
                     {0x40078000, firmwareLikeBytes(6000, 12)},
                     {0x40080400, firmwareLikeBytes(1500, 13)}},
                    chipId);
}

ImageBytes applicationImage(const ImageBytes& code, std::uint16_t chipId,
                            const AppIdentity& identity) {
    // The descriptor: magic word, secure version, reserved, then version, project name, time,
    // date, IDF version and the ELF digest, 256 bytes in all.
    ImageBytes descriptor;
    putU32(descriptor, 0xABCD5432);
    descriptor.resize(256, 0);
    // Cuts text that is too long to the field's size, so it cannot run into the next field;
    // shorter text keeps the zeros behind it. Text that fills its field has no closing zero.
    auto field = [&descriptor](const std::string& text, std::size_t offset, std::size_t size) {
        std::copy_n(text.begin(), std::min(text.size(), size), descriptor.begin() + offset);
    };
    field(identity.version, 16, 32);
    field(identity.project, 48, 32);
    field(identity.time, 80, 16);
    field(identity.date, 96, 16);
    field(identity.idf, 112, 32);
    ImageBytes rodata = descriptor;
    // The first third of the code follows the descriptor in the first segment and the rest forms
    // the second: 680 bytes split into 226 and 454. Empty code still gives two segments, the
    // second without data.
    const std::size_t split = code.size() / 3;
    rodata.insert(rodata.end(), code.begin(), code.begin() + split);
    return espImage(
        {{0x3F400020, rodata}, {0x400D0020, ImageBytes(code.begin() + split, code.end())}}, chipId);
}

ImageBytes partitionTable(std::uint32_t appSize) {
    return partitionTable({{1, 0x02, 0x9000, 0x6000, "nvs"},
                           {1, 0x01, 0xF000, 0x1000, "phy_init"},
                           {0, 0x00, 0x10000, appSize, "factory"}});
}

ImageBytes partitionTable(const std::vector<TestPartition>& rows) {
    ImageBytes table;
    for (const TestPartition& partition : rows) {
        const ImageBytes row = partitionRow(partition.type, partition.subtype, partition.offset,
                                            partition.size, partition.label);
        table.insert(table.end(), row.begin(), row.end());
    }
    // The MD5 covers the rows before it and not its own row, which holds two 0xEB bytes, 14 of
    // 0xFF and the 16-byte digest. Three rows thus give a table of 96 + 32 + 32 = 160 bytes.
    flashing::Md5 md5;
    md5.update(table.data(), table.size());
    const auto digest = md5.finish();
    ImageBytes md5Row = {0xEB, 0xEB};
    md5Row.resize(16, 0xFF);
    md5Row.insert(md5Row.end(), digest.begin(), digest.end());
    table.insert(table.end(), md5Row.begin(), md5Row.end());
    table.resize(table.size() + 32, 0xFF);  // the end of the table
    return table;
}

ImageBytes fullImage(std::size_t size, const ImageBytes& content, std::uint16_t chipId,
                     const AppIdentity& identity, const ImageBytes& table) {
    // This check must come before the subtraction below, which is unsigned and would wrap round to
    // a huge size.
    if (size < kSmallestFullImage)
        throw std::invalid_argument("a full image needs at least kSmallestFullImage bytes");
    // The overhead of 344 bytes allows for the longest padding with checksum, 16 bytes, so the
    // application never outgrows its room. For the smallest size, 1024 bytes are left after
    // 0x10000 and 680 go to code; the application then takes exactly 1024. With shorter padding,
    // up to 15 bytes stay over for the final 0xFF fill.
    const std::size_t codeSize = size - kApplicationOffset - kApplicationOverhead;
    if (content.empty())
        throw std::invalid_argument("fullImage: no content for the application");
    ImageBytes code(codeSize);
    for (std::size_t i = 0; i < codeSize; ++i)
        code[i] = content[i % content.size()];
    ImageBytes image(kBootloaderOffset, 0xFF);
    placeAt(image, kBootloaderOffset, bootloaderImage(chipId));
    placeAt(image, kPartitionTableOffset, table);
    placeAt(image, kApplicationOffset, applicationImage(code, chipId, identity));
    if (image.size() > size)
        throw std::logic_error("fullImage: the application came out larger than planned");
    image.resize(size, 0xFF);  // the rest of the application's partition, erased
    return image;
}

ImageBytes bootableImage(std::size_t size, const ImageBytes& content) {
    if (size >= kSmallestFullImage)
        return fullImage(size, content);
    if (size < kSmallestBootableImage || content.empty())
        throw std::invalid_argument("bootableImage: at least kSmallestBootableImage bytes");
    ImageBytes image(kBootloaderOffset, 0xFF);
    placeAt(image, kBootloaderOffset, bootloaderImage());
    // Content starts right behind the bootloader and repeats until the size is met. It runs on
    // across 0x8000 in larger images, so whatever lies there is content and not a table.
    for (std::size_t i = 0; image.size() < size; ++i)
        image.push_back(content[i % content.size()]);
    return image;
}

// Emits data records of up to 16 bytes, an address record whenever the upper 16 address bits
// change, and the end record. Empty data gives the end record alone, ":00000001FF".
std::string intelHex(std::uint32_t address, const ImageBytes& data) {
    std::string text;
    auto record = [&text](std::uint8_t type, std::uint16_t offset, const std::uint8_t* bytes,
                          std::size_t count) {
        char field[16];
        std::uint8_t sum =
            static_cast<std::uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
        std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count), offset,
                      type);
        text += field;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X", bytes[i]);
            text += field;
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        // The checksum is the two's complement of the byte sum, so all bytes of a record add up to
        // 0 modulo 256. For the end record the sum is 1, which gives FF.
        std::snprintf(field, sizeof field, "%02X\n", static_cast<std::uint8_t>(-sum));
        text += field;
    };
    // No 16-bit upper half can equal this start value, so the first data record always has an
    // address record before it, even for addresses below 0x10000.
    std::uint32_t upper = 0xFFFFFFFF;
    for (std::size_t done = 0; done < data.size();) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(done);
        if ((at >> 16) != upper) {
            upper = at >> 16;
            const std::uint8_t high[2] = {static_cast<std::uint8_t>(upper >> 8),
                                          static_cast<std::uint8_t>(upper)};
            record(0x04, 0, high, 2);
        }
        // A record's offset has 16 bits, so a record must not cross a 64 KiB boundary. For 16
        // bytes at 0x1FFF8, 8 go out under upper half 1, then a new address record and 8 under
        // upper half 2.
        const std::size_t toBoundary = 0x10000 - (at & 0xFFFF);
        const std::size_t count = std::min<std::size_t>({16, data.size() - done, toBoundary});
        record(0x00, static_cast<std::uint16_t>(at & 0xFFFF), data.data() + done, count);
        done += count;
    }
    record(0x01, 0, nullptr, 0);
    return text;
}

// The C++ standard fixes the output of mt19937, and plain remainders are used in place of library
// distributions, whose results may differ between implementations; one seed therefore gives the
// same bytes everywhere. Each pass adds a block of 16 to 64 bytes, and the surplus of the last is
// cut off.
ImageBytes firmwareLikeBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    ImageBytes bytes;
    const std::string words = "esp_wifi_init task_wdt nvs_flash grbl $ settings ok error ";
    while (bytes.size() < size) {
        switch (random() % 4) {
            case 0:
                for (int i = 0; i < 64; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(random() % 24));
                break;
            case 1:
                for (int i = 0; i < 48; ++i)
                    bytes.push_back(words[(i + random()) % words.size()]);
                break;
            case 2:
                bytes.insert(bytes.end(), 32, 0);
                break;
            default:
                for (int i = 0; i < 16; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    bytes.resize(size);
    return bytes;
}

ImageBytes readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ImageBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const ImageBytes& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes have left its
    // buffer before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vexlo::testing
