#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vexlo::flashing {

/// @brief What an ESP-IDF application says about itself (its esp_app_desc_t), as printable text:
/// each field cut at its end or its first NUL, bytes outside printable ASCII shown as '?'.
struct AppDescription {
    std::string projectName;
    std::string version;
    std::string date;  ///< build date, e.g. "Mar  1 2024"
    std::string time;  ///< build time, e.g. "10:07:35"
    std::string idfVersion;
};

/// @brief Bytes from an application image's start that hold its description: the image header,
/// the first segment's header and the 256-byte description.
inline constexpr std::size_t kAppDescriptionEnd = 24 + 8 + 256;

/// @brief The description of the ESP32 application image that `image` begins with; nothing
/// when the bytes are no ESP32 application image (no image header, another chip, no
/// description at the start of the first segment) or end before the description does.
std::optional<AppDescription> readAppDescription(std::span<const std::uint8_t> image);

}  // namespace vexlo::flashing
