#include "sim_options.h"

#include <cstdlib>
#include <stdexcept>

namespace vexlo::sim {

namespace {

std::uint64_t number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        throw std::runtime_error(option + ": not a number: " + text);
    return value;
}

double realNumber(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw std::runtime_error(option + ": not a number: " + text);
    return value;
}

std::uint32_t sizeValue(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    const std::string unit = end;
    if (unit == "MB")
        return static_cast<std::uint32_t>(value << 20);
    if (unit == "KB")
        return static_cast<std::uint32_t>(value << 10);
    throw std::runtime_error("--flash-size: give e.g. 4MB");
}

}  // namespace

const char* simUsage() {
    return "usage: vexlo-esp32-sim [options]\n"
           "  --flash-size 4MB      flash size (1MB..16MB, a power of two)\n"
           "  --flash FILE          flash image file (loaded, saved on change and exit)\n"
           "  --efuse FILE          eFuse file (block 0: seven hex words; then blocks 1-3: 24)\n"
           "  --stats FILE          counters and modelled busy and line times\n"
           "  --mac XX:XX:..        factory MAC (new eFuse state only)\n"
           "  --crystal 40|26       crystal frequency in MHz\n"
           "  --crystal-error PCT   how far off the ROM's crystal estimate is (default 0.4)\n"
           "  --efuse-busy MS       eFuse controller time per program or read command\n"
           "                        (default 10)\n"
           "  --no-pacing           answer at once (tests)\n"
           "  --chip-id 0x...       chip-detect word (0x00F01D83 is an ESP32)\n"
           "  --jedec-id 0x...      flash JEDEC ID (default from the flash size)\n"
           "  --fuses-1v8           XPD_SDIO_FORCE and _REG burned: a module fixed at 1.8 V\n"
           "  --mtdi-high           the board pulls GPIO12 (MTDI) high: 1.8 V by strap\n"
           "  --flash-1v8           the flash is a 1.8 V part (ID 0xEF60..): 3.3 V on it at\n"
           "                        power-on or a reset destroys it for good\n"
           "  --pico-d4             an ESP32-PICO-D4: the flash on the pads its eFuses name,\n"
           "                        unreached by an attach to the default pads\n"
           "  --stub-at BAUD        start as a chip an earlier run left in the flasher stub, at\n"
           "                        that baud rate (nothing reset it since)\n"
           "  --boot-delay MS       a board just powered on (at start and when put in) starts\n"
           "                        this long after; what it is sent meanwhile waits for its\n"
           "                        loader, which then answers all of it\n"
           "  --firmware            the board runs its firmware: after each reset the ROM boots\n"
           "                        from flash (boot:0x13) and the firmware prints its lines\n"
           "The chip keeps its state while hosts close and open the port (a running stub, its\n"
           "baud rate); a pty has no modem lines to reset it. SIGUSR2 presses the reset button:\n"
           "the ROM loader afresh at 115200 baud (kill -USR2 PID).\n"
           "The board can be taken out and another put in on the same pseudo-terminal, through\n"
           "a control file (--control, below).\n"
           "faults:\n"
           "  --silent              never answer\n"
           "  --corrupt-after N     corrupt every response after the Nth (SYNC answers not "
           "counted)\n"
           "  --vanish-after N      vanish (close the line, exit) after N flash data blocks\n"
           "  --forgetful-flash     the flash does not keep what is written\n"
           "  --erase-overrun       each write also erases the flash sector after its region\n"
           "  --fuses-burned        XPD_SDIO_FORCE, _REG and _TIEH burned already\n"
           "  --stuck-efuse-bit B   bit B of block 0 word 4 never burns\n"
           "  --efuse-write-protected  WR_DIS bit 5 burned\n"
           "  --stale-efuse-write-registers  every eFuse write register (all blocks) holds bits\n"
           "  --stub-no-greeting    the flasher stub is loaded but never starts (the ROM answers\n"
           "                        on)\n";
}

SimOptions parseSimOptions(int argc, char** argv) {
    SimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--flash-size") {
            options.flashSize = sizeValue(value());
            if (options.flashSize < (1u << 20) || options.flashSize > (16u << 20) ||
                (options.flashSize & (options.flashSize - 1)) != 0) {
                throw std::runtime_error("--flash-size: 1MB to 16MB, a power of two");
            }
        } else if (option == "--flash") {
            options.flashFile = value();
        } else if (option == "--efuse") {
            options.efuseFile = value();
        } else if (option == "--stats") {
            options.statsFile = value();
        } else if (option == "--mac") {
            options.mac = value();
        } else if (option == "--crystal") {
            options.crystalMhz = static_cast<int>(number(option, value()));
            if (options.crystalMhz != 40 && options.crystalMhz != 26) {
                throw std::runtime_error("--crystal: 40 or 26");
            }
        } else if (option == "--crystal-error") {
            options.crystalErrorPercent = realNumber(option, value());
            if (options.crystalErrorPercent < -10 || options.crystalErrorPercent > 10)
                throw std::runtime_error("--crystal-error: -10 to 10 per cent");
        } else if (option == "--efuse-busy") {
            options.efuseBusyMs = static_cast<unsigned>(number(option, value()));
            if (options.efuseBusyMs > 10000)
                throw std::runtime_error("--efuse-busy: at most 10000 ms");
        } else if (option == "--no-pacing") {
            options.pacing = false;
        } else if (option == "--chip-id") {
            options.chipId = static_cast<std::uint32_t>(number(option, value()));
        } else if (option == "--jedec-id") {
            options.jedecId = static_cast<std::uint32_t>(number(option, value()));
        } else if (option == "--stub-at") {
            const auto baud = number(option, value());
            if (baud < 300 || baud > 5000000)
                throw std::runtime_error("--stub-at: a baud rate from 300 to 5000000");
            options.stubAtBaud = static_cast<unsigned>(baud);
        } else if (option == "--control") {
            options.controlFile = value();
        } else if (option == "--boot-delay") {
            options.bootDelayMs = static_cast<unsigned>(number(option, value()));
            if (options.bootDelayMs > 60000)
                throw std::runtime_error("--boot-delay: at most 60000 ms");
        } else if (option == "--firmware") {
            options.firmware = true;
        } else if (option == "--empty") {
            options.empty = true;
        } else if (option == "--silent") {
            options.silent = true;
        } else if (option == "--corrupt-after") {
            options.corruptAfter = static_cast<unsigned>(number(option, value()));
        } else if (option == "--vanish-after") {
            options.vanishAfter = static_cast<unsigned>(number(option, value()));
        } else if (option == "--forgetful-flash") {
            options.forgetfulFlash = true;
        } else if (option == "--erase-overrun") {
            options.eraseOverrun = true;
        } else if (option == "--fuses-burned") {
            options.fusesBurned = true;
        } else if (option == "--fuses-1v8") {
            options.fuses1V8 = true;
        } else if (option == "--mtdi-high") {
            options.mtdiHigh = true;
        } else if (option == "--flash-1v8") {
            options.flash1V8 = true;
        } else if (option == "--pico-d4") {
            options.picoD4 = true;
        } else if (option == "--stuck-efuse-bit") {
            const auto bit = number(option, value());
            if (bit > 31)
                throw std::runtime_error("--stuck-efuse-bit: 0 to 31");
            options.stuckEfuseBit = static_cast<int>(bit);
        } else if (option == "--efuse-write-protected") {
            options.efuseWriteProtected = true;
        } else if (option == "--stale-efuse-write-registers") {
            options.staleEfuseWriteRegisters = true;
        } else if (option == "--stub-no-greeting") {
            options.stubNoGreeting = true;
        } else if (isFaultOption(option)) {
            parseFaultOption(option, value(), options.faults);
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    return options;
}

}  // namespace vexlo::sim
