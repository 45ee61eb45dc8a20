#include "esp32/boot_header_settings.h"

#include <optional>
#include <span>

#include "esp32/esp_image_format.h"

namespace vexlo::flashing {

namespace {

using namespace esp_image;

std::optional<std::uint8_t> modeCode(const std::string& mode) {
    if (mode == "qio")
        return 0;
    if (mode == "qout")
        return 1;
    if (mode == "dio")
        return 2;
    if (mode == "dout")
        return 3;
    return std::nullopt;
}

std::optional<std::uint8_t> sizeCode(const std::string& size) {
    static const char* const kSizes[] = {"1MB", "2MB", "4MB", "8MB", "16MB"};
    for (std::uint8_t code = 0; code < std::size(kSizes); ++code) {
        if (size == kSizes[code])
            return code;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> freqCode(const std::string& freq) {
    if (freq == "40m")
        return 0x0;
    if (freq == "26m")
        return 0x1;
    if (freq == "20m")
        return 0x2;
    if (freq == "80m")
        return 0xF;
    return std::nullopt;
}

const char* modeName(std::uint8_t code) {
    static const char* const kNames[] = {"qio", "qout", "dio", "dout"};
    return code < std::size(kNames) ? kNames[code] : "?";
}

std::string sizeName(std::uint8_t code) {
    return code <= 4 ? std::to_string(1u << code) + "MB" : "?";
}

const char* freqName(std::uint8_t code) {
    switch (code) {
        case 0x0:
            return "40m";
        case 0x1:
            return "26m";
        case 0x2:
            return "20m";
        case 0xF:
            return "80m";
    }
    return "?";
}

}  // namespace

void applyBootHeaderSettings(std::vector<ImageSegment>& segments,
                             const BootHeaderSettings& settings, const ToolOutput& output) {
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
            output.line(
                "Warning: no sound ESP32 bootloader at 0x1000, so its flash settings were not "
                "changed");
            return;
        }
        std::uint8_t mode = bytes[kFlashModeOffset];
        std::uint8_t sizeFreq = bytes[kFlashSizeFreqOffset];
        if (settings.mode != "keep" && modeCode(settings.mode))
            mode = *modeCode(settings.mode);
        if (settings.size != "keep") {
            if (const auto code = sizeCode(settings.size)) {
                sizeFreq = static_cast<std::uint8_t>((*code << 4) | (sizeFreq & 0x0F));
            } else {
                output.line(
                    "Warning: the ESP32 bootloader header has no code for a flash size "
                    "of " +
                    settings.size + "; its size was not changed");
            }
        }
        if (settings.freq != "keep" && freqCode(settings.freq))
            sizeFreq = static_cast<std::uint8_t>((sizeFreq & 0xF0) | *freqCode(settings.freq));
        if (mode == bytes[kFlashModeOffset] && sizeFreq == bytes[kFlashSizeFreqOffset])
            return;
        bytes[kFlashModeOffset] = mode;
        bytes[kFlashSizeFreqOffset] = sizeFreq;
        resealImage(bytes, *image);
        output.line(std::string("Flash settings in the bootloader's header set to ") +
                    modeName(mode) + ", " + sizeName(sizeFreq >> 4) + ", " +
                    freqName(sizeFreq & 0x0F) +
                    (image->header.digestAppended ? "; its SHA-256 digest updated" : ""));
        return;
    }
}

}  // namespace vexlo::flashing
