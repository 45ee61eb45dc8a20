#include "flashing/flash_config.h"

namespace vexlo::flashing {

FlashConfig loadConfig() {
    return FlashConfig{};
}

FlashJobKind jobKind(const FlashConfig& config) {
    if (config.isUpload)
        return FlashJobKind::Flash;
    if (config.isBurn)
        return FlashJobKind::Efuse;
    return FlashJobKind::Erase;
}

std::vector<std::string> toolArguments(const FlashConfig& config) {
    switch (jobKind(config)) {
        case FlashJobKind::Flash:
            // The image always goes to address 0; erase_before_flash is deliberately not passed.
            return {"--port",    config.port,   "--baud",       config.baud,      "--after",
                    "no_reset",  "write_flash", "--flash_size", config.flashSize, "--flash_mode",
                    config.mode, "0x00",        config.firmware};
        case FlashJobKind::Efuse:
            return {"set_flash_voltage", "3.3V", "--port", config.port};
        case FlashJobKind::Erase:
            break;
    }
    return {"--port", config.port, "erase_flash"};
}

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            joined += ' ';
        joined += arguments[i];
    }
    return joined;
}

}  // namespace vexlo::flashing
