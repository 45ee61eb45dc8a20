#include "esp32/intel_hex.h"

#include <algorithm>
#include <map>
#include <string>

#include "esp32/chip_tool.h"

namespace vexlo::flashing {

namespace {

[[noreturn]] void fail(std::size_t line, const std::string& what) {
    throw FatalError("Intel HEX file, line " + std::to_string(line) + ": " + what);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<ImageSegment> parseIntelHex(std::string_view text) {
    // Bytes by absolute address, kept as runs: start -> bytes.
    std::map<std::uint64_t, std::vector<std::uint8_t>> runs;
    std::uint64_t base = 0;
    bool ended = false;
    std::size_t lineNumber = 0;
    std::size_t position = 0;

    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.empty())
            continue;
        if (ended)
            fail(lineNumber, "data after the end-of-file record");
        if (line[0] != ':')
            fail(lineNumber, "a record must begin with ':'");
        if (line.size() < 11 || (line.size() - 1) % 2 != 0)
            fail(lineNumber, "record too short");

        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = hexDigit(line[i]), low = hexDigit(line[i + 1]);
            if (high < 0 || low < 0)
                fail(lineNumber, "not a hexadecimal digit");
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        const std::size_t count = bytes[0];
        if (bytes.size() != count + 5) {
            fail(lineNumber, "byte count " + std::to_string(count) + " does not match the record");
        }
        std::uint8_t sum = 0;
        for (std::uint8_t byte : bytes)
            sum = static_cast<std::uint8_t>(sum + byte);
        if (sum != 0)
            fail(lineNumber, "checksum mismatch");

        const std::uint32_t offset = (bytes[1] << 8) | bytes[2];
        const std::uint8_t type = bytes[3];
        const std::uint8_t* data = bytes.data() + 4;
        switch (type) {
            case 0x00: {
                if (count == 0)
                    break;
                const std::uint64_t address = base + offset;
                if (address + count > 0x100000000ULL)
                    fail(lineNumber, "address beyond 4 GB");
                // Overlap with any existing run?
                auto after = runs.upper_bound(address);
                if (after != runs.end() && after->first < address + count) {
                    fail(lineNumber, "data overlaps an earlier record");
                }
                if (after != runs.begin()) {
                    auto before = std::prev(after);
                    const std::uint64_t beforeEnd = before->first + before->second.size();
                    if (beforeEnd > address)
                        fail(lineNumber, "data overlaps an earlier record");
                    if (beforeEnd == address) {
                        before->second.insert(before->second.end(), data, data + count);
                        break;
                    }
                }
                runs[address].assign(data, data + count);
                break;
            }
            case 0x01:
                if (count != 0)
                    fail(lineNumber, "end-of-file record with data");
                ended = true;
                break;
            case 0x02:
                if (count != 2)
                    fail(lineNumber, "extended segment address needs 2 bytes");
                base = static_cast<std::uint64_t>((data[0] << 8) | data[1]) << 4;
                break;
            case 0x04:
                if (count != 2)
                    fail(lineNumber, "extended linear address needs 2 bytes");
                base = static_cast<std::uint64_t>((data[0] << 8) | data[1]) << 16;
                break;
            case 0x03:
            case 0x05:
                if (count != 4)
                    fail(lineNumber, "start address record needs 4 bytes");
                break;  // an entry point means nothing to the flash
            default:
                fail(lineNumber, "unknown record type " + std::to_string(type));
        }
    }
    if (!ended)
        fail(lineNumber, "the end-of-file record is missing");

    // Join runs that became adjacent through later records.
    std::vector<ImageSegment> segments;
    for (auto& [address, bytes] : runs) {
        if (!segments.empty() && segments.back().address + segments.back().data.size() == address) {
            segments.back().data.insert(segments.back().data.end(), bytes.begin(), bytes.end());
        } else {
            segments.push_back({static_cast<std::uint32_t>(address), std::move(bytes)});
        }
    }
    if (segments.empty())
        throw FatalError("Intel HEX file holds no data");
    return segments;
}

}  // namespace vexlo::flashing
