// Intel HEX files: a file that parses gives segments that hold exactly its data records.
#include <cstdint>
#include <map>
#include <string_view>

#include "esp32/chip_tool.h"
#include "esp32/intel_hex.h"
#include "fuzz_check.h"

using namespace vexlo::flashing;

namespace {

// Setting bit 0x20 folds capitals to small letters, so 'A' and 'a' both give 10; -1 marks anything
// but a hex digit.
int digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Every data byte of the file by address, read independently of the parser, for a file the
// parser accepted (so each record is well formed).
std::map<std::uint64_t, std::uint8_t> dataRecordBytes(std::string_view text) {
    // Keyed by full address, so an address written twice counts once and holds the later byte.
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::uint64_t base = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // Byte n is the two digits at 1 + 2n past the colon. Nothing checks the line's length
        // here, so the text must be one the parser accepted.
        auto byteAt = [&](std::size_t index) {
            return digit(line[colon + 1 + 2 * index]) * 16 + digit(line[colon + 2 + 2 * index]);
        };
        const int count = byteAt(0);
        const std::uint64_t offset = (byteAt(1) << 8) | byteAt(2);
        const int type = byteAt(3);
        if (type == 0) {
            // The sum is 64 bits wide and does not wrap within 64 KB: offset 0xFFFF with two bytes
            // puts the second at base + 0x10000.
            for (int i = 0; i < count; ++i)
                bytes[base + offset + i] = static_cast<std::uint8_t>(byteAt(4 + i));
        } else if (type == 2) {
            // The base holds for the data records that follow until another one replaces it. Here
            // 0x1234 gives 0x12340; in a type 4 record 0x0800 gives 0x08000000.
            base = static_cast<std::uint64_t>((byteAt(4) << 8) | byteAt(5)) << 4;
        } else if (type == 4) {
            base = static_cast<std::uint64_t>((byteAt(4) << 8) | byteAt(5)) << 16;
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ImageSegment> segments;
    // Only FatalError counts as a refusal of the file; any other exception escapes and ends the
    // run as a crash.
    try {
        segments = parseIntelHex(text);
    } catch (const FatalError& error) {
        FUZZ_CHECK(std::string_view(error.what()).size() > 0, "a failure says why");
        return 0;
    }
    FUZZ_CHECK(!segments.empty(), "a parsed file holds data");
    const std::map<std::uint64_t, std::uint8_t> expected = dataRecordBytes(text);
    std::size_t total = 0;
    std::uint64_t previousEnd = 0;
    for (const ImageSegment& segment : segments) {
        FUZZ_CHECK(!segment.data.empty(), "no empty segments");
        // A zero total marks the first segment, as none is empty. The previous end is exclusive,
        // so at least one byte must lie between: after 16 bytes at 0x100, the next may start at
        // 0x111 but not at 0x110.
        FUZZ_CHECK(total == 0 || segment.address > previousEnd,
                   "segments sorted, apart and not adjacent");
        previousEnd = std::uint64_t{segment.address} + segment.data.size();
        // The end is exclusive, so a segment may fill the last byte, 0xFFFFFFFF.
        FUZZ_CHECK(previousEnd <= 0x100000000ULL, "segments within 4 GB");
        for (std::size_t i = 0; i < segment.data.size(); ++i) {
            auto byte = expected.find(segment.address + i);
            FUZZ_CHECK(byte != expected.end() && byte->second == segment.data[i],
                       "every segment byte is a data record's byte");
        }
        total += segment.data.size();
    }
    // The segments do not overlap and each of their bytes was found in the map, so equal counts
    // mean no record byte was lost.
    FUZZ_CHECK(total == expected.size(), "every data record byte is in a segment");
    return 0;
}
