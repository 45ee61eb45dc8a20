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

std::string flashFreqArgument(const std::string& spiSpeed) {
    // The bootloader header knows these four; 26.7 MHz is the chip tool's "26m".
    if (spiSpeed == "40MHz")
        return "40m";
    if (spiSpeed == "26.7MHz")
        return "26m";
    if (spiSpeed == "20MHz")
        return "20m";
    if (spiSpeed == "80MHz")
        return "80m";
    return "keep";
}

std::vector<std::string> toolArguments(const FlashConfig& config) {
    switch (jobKind(config)) {
        case FlashJobKind::Flash: {
            // The image always goes to address 0; erase_before_flash is deliberately not passed.
            // The SPI speed reaches the bootloader's header with the mode and size.
            const std::string freq = flashFreqArgument(config.spiSpeed);
            std::vector<std::string> arguments = {
                "--port",
                config.port,
                "--baud",
                config.baud,
                "--after",
                config.restartWhenDone ? "hard_reset" : "no_reset",
                "write_flash",
                "--flash_size",
                config.flashSize,
                "--flash_mode",
                config.mode,
                "--flash_freq",
                freq};
            if (config.keepSettings)
                arguments.push_back("--keep-nvs");
            if (!config.backupFolder.empty())
                arguments.insert(arguments.end(), {"--backup-dir", config.backupFolder});
            arguments.insert(arguments.end(), {"0x00", config.firmware});
            return arguments;
        }
        case FlashJobKind::Efuse:
            return {"set_flash_voltage", "3.3V", "--port", config.port};
        case FlashJobKind::Erase:
            break;
    }
    // An erased board has nothing to start: it stays in its loader.
    return {"--port", config.port, "--after", "no_reset", "erase_flash"};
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
