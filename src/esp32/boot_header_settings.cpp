#include "esp32/boot_header_settings.h"

#include <optional>
#include <span>

#include "esp32/esp_image_format.h"

namespace vexlo::flashing {

namespace {

using namespace esp_image;

/// A header field's value as the command line names it, and its code in the header.
struct FieldCode {
    const char* name;
    std::uint8_t code;
};

constexpr FieldCode kModes[] = {{"qio", 0}, {"qout", 1}, {"dio", 2}, {"dout", 3}};
constexpr FieldCode kSizes[] = {{"1MB", 0}, {"2MB", 1}, {"4MB", 2}, {"8MB", 3}, {"16MB", 4}};
constexpr FieldCode kFreqs[] = {{"40m", 0x0}, {"26m", 0x1}, {"20m", 0x2}, {"80m", 0xF}};

/// The code of a named value; none for "keep" or a name the header has no code for.
std::optional<std::uint8_t> codeOf(std::span<const FieldCode> field, const std::string& name) {
    for (const FieldCode& value : field) {
        if (name == value.name)
            return value.code;
    }
    return std::nullopt;
}

const char* nameOf(std::span<const FieldCode> field, std::uint8_t code) {
    for (const FieldCode& value : field) {
        if (code == value.code)
            return value.name;
    }
    return "?";
}

}  // namespace

void applyBootHeaderSettings(std::vector<ImageSegment>& segments,
                             const BootHeaderSettings& settings, const ToolOutput& output) {
    std::vector<std::string> lines;
    applyBootHeaderSettings(segments, settings, lines);
    for (const std::string& line : lines)
        output.line(line);
}

void applyBootHeaderSettings(std::vector<ImageSegment>& segments,
                             const BootHeaderSettings& settings, std::vector<std::string>& lines) {
    if (settings.mode == "keep" && settings.size == "keep" && settings.freq == "keep")
        return;
    for (ImageSegment& segment : segments) {
        if (kBootloaderAddress < segment.address ||
            kBootloaderAddress - segment.address >= segment.data.size()) {
            continue;
        }
        const std::span<std::uint8_t> bytes =
            std::span<std::uint8_t>(segment.data).subspan(kBootloaderAddress - segment.address);
        const std::optional<ImageLayout> image = readImage(bytes);
        if (!image)
            return;  // no bootloader among the bytes written (a run that starts in its sector)
        if (image->defect != ImageDefect::None || image->header.chipId != kEsp32ChipId ||
            image->hasAppDescriptor) {
            lines.push_back(
                "Warning: no sound ESP32 bootloader at 0x1000, so its flash settings were not "
                "changed");
            return;
        }
        std::uint8_t mode = bytes[kFlashModeOffset];
        std::uint8_t sizeFreq = bytes[kFlashSizeFreqOffset];
        if (const auto code = codeOf(kModes, settings.mode))
            mode = *code;
        if (settings.size != "keep") {
            if (const auto code = codeOf(kSizes, settings.size)) {
                sizeFreq = static_cast<std::uint8_t>((*code << 4) | (sizeFreq & 0x0F));
            } else {
                lines.push_back(
                    "Warning: the ESP32 bootloader header has no code for a flash size "
                    "of " +
                    settings.size + "; its size was not changed");
            }
        }
        if (const auto code = codeOf(kFreqs, settings.freq))
            sizeFreq = static_cast<std::uint8_t>((sizeFreq & 0xF0) | *code);
        if (mode == bytes[kFlashModeOffset] && sizeFreq == bytes[kFlashSizeFreqOffset])
            return;
        bytes[kFlashModeOffset] = mode;
        bytes[kFlashSizeFreqOffset] = sizeFreq;
        resealImage(bytes, *image);
        lines.push_back(std::string("Flash settings in the bootloader's header set to ") +
                        nameOf(kModes, mode) + ", " + nameOf(kSizes, sizeFreq >> 4) + ", " +
                        nameOf(kFreqs, sizeFreq & 0x0F) +
                        (image->header.digestAppended ? "; its SHA-256 digest updated" : ""));
        return;
    }
}

}  // namespace vexlo::flashing
