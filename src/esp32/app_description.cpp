#include "esp32/app_description.h"

#include <cstdint>

#include "esp32/esp_image_format.h"

namespace vexlo::flashing {

namespace {

constexpr std::size_t kDescriptionStart = 24 + 8;
// Fields of esp_app_desc_t, from its start.
constexpr std::size_t kVersionField = 16;
constexpr std::size_t kProjectField = 48;
constexpr std::size_t kTimeField = 80;
constexpr std::size_t kDateField = 96;
constexpr std::size_t kIdfField = 112;

std::string printableField(std::span<const std::uint8_t> description, std::size_t offset,
                           std::size_t size) {
    std::string text;
    for (std::uint8_t byte : description.subspan(offset, size)) {
        if (byte == 0)
            break;
        text.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
    }
    return text;
}

}  // namespace

std::optional<AppDescription> readAppDescription(std::span<const std::uint8_t> image) {
    if (image.size() < kAppDescriptionEnd)
        return std::nullopt;
    const std::optional<esp_image::ImageHeader> header = esp_image::readImageHeader(image);
    if (!header || header->chipId != esp_image::kEsp32ChipId || header->segmentCount == 0)
        return std::nullopt;
    const std::span<const std::uint8_t> description = image.subspan(kDescriptionStart, 256);
    const std::uint32_t magic = static_cast<std::uint32_t>(description[0]) |
                                static_cast<std::uint32_t>(description[1]) << 8 |
                                static_cast<std::uint32_t>(description[2]) << 16 |
                                static_cast<std::uint32_t>(description[3]) << 24;
    if (magic != esp_image::kAppDescriptorMagic)
        return std::nullopt;
    AppDescription app;
    app.version = printableField(description, kVersionField, 32);
    app.projectName = printableField(description, kProjectField, 32);
    app.time = printableField(description, kTimeField, 16);
    app.date = printableField(description, kDateField, 16);
    app.idfVersion = printableField(description, kIdfField, 32);
    return app;
}

}  // namespace vexlo::flashing
