#include "esp32/flash_range.h"

#include <cstdio>

namespace vexlo::flashing {

std::string offsetText(std::uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(offset));
    return text;
}

std::string sizeText(std::uint32_t size) {
    if (size >= (1u << 20) && size % (1u << 20) == 0)
        return std::to_string(size >> 20) + " MB";
    if (size % 1024 == 0 && size > 0)
        return std::to_string(size >> 10) + " KB";
    return std::to_string(size) + " bytes";
}

}  // namespace vexlo::flashing
