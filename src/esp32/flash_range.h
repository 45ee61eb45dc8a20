#pragma once

#include <cstdint>
#include <string>

namespace vexlo::flashing {

/// @brief A region of the flash.
struct FlashRange {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    std::uint64_t end() const { return std::uint64_t{offset} + size; }
    bool operator==(const FlashRange&) const = default;
};

/// @brief "0x9000".
std::string offsetText(std::uint32_t offset);
/// @brief "20 KB", "4 MB", or "100 bytes" for a size that is no whole number of KB.
std::string sizeText(std::uint32_t size);

}  // namespace vexlo::flashing
