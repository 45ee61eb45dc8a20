// vexlo-flash: the chip tool engine on the command line.
//
//   vexlo-flash [--lane N] --port PORT [--baud B] [--after no_reset] write_flash ... 0x0 image.bin
//   vexlo-flash [--lane N] --port PORT erase_flash
//   vexlo-flash --port PORT read_flash 0 ALL backup.bin     (and chip_id, read_mac, flash_id,
//   verify_flash ADDRESS FILE ..., erase_region ADDRESS SIZE)
//   vexlo-flash [--lane N] set_flash_voltage 3.3V --port PORT
//
// Exit status: 0 success, 1 serial port failure, 2 fatal error.

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "app/program_version.h"
#include "esp32/chip_tool.h"

namespace {

using vexlo::app::printLine;

constexpr int kExitSerialFailure = 1;
constexpr int kExitFatal = 2;

const char* const kUsage =
    "usage: vexlo-flash [--lane N] <esptool-style arguments>\n"
    "  flashing tool: --port PORT [--baud BAUD] [--before ...] [--after hard_reset|no_reset]\n"
    "                 (hard_reset by default: the board starts its firmware when done)\n"
    "                 and one command:\n"
    "    write_flash [--flash_size SIZE] [--flash_mode MODE] [--flash_freq FREQ] [--force]\n"
    "                [--keep-nvs] [--backup-dir FOLDER] [--no-diff] ADDRESS FILE [...]\n"
    "                 write images (.bin, or .hex at its own addresses) and verify them;\n"
    "                 first it says which firmware the board runs and which the file holds.\n"
    "                 A size larger than the chip's flash is refused. Only the 4 KB sectors\n"
    "                 the board does not already hold are erased and written (the chip's MD5\n"
    "                 of each is compared with the file's first), so a write cut short and\n"
    "                 started again writes only what is still missing.\n"
    "      --no-diff  erase and write everything the files hold, whatever the board holds\n"
    "      --keep-nvs leave the board's settings and WiFi (its nvs partition) as they are\n"
    "                 where the file lays the flash out as the board does and holds only\n"
    "                 erased bytes there; checked unchanged after the write. Without it\n"
    "                 everything the file holds is written.\n"
    "      --backup-dir FOLDER\n"
    "                 first save the board's whole flash to\n"
    "                 FOLDER/esp32-<MAC>-<YYYY-MM-DD-HHMM>.bin; nothing is written when that\n"
    "                 fails. Written back at 0, the backup keeps its bootloader's flash settings.\n"
    "    read_flash ADDRESS SIZE|ALL FILE\n"
    "                 read flash into a file (ALL: to the end of the flash); with --no-stub\n"
    "                 the ROM loader reads 64 bytes per command, which is slow\n"
    "    verify_flash ADDRESS FILE [ADDRESS FILE ...]\n"
    "                 compare the flash with files\n"
    "    erase_flash  erase the whole flash\n"
    "    erase_region ADDRESS SIZE\n"
    "                 erase sectors (address and size multiples of 0x1000)\n"
    "    chip_id | read_mac | flash_id\n"
    "                 the chip's MAC address (an ESP32 has no chip ID), the flash's JEDEC ID\n"
    "                 and size\n"
    "  back up a board's whole flash and put it back:\n"
    "    vexlo-flash --port PORT --baud 921600 read_flash 0 ALL backup.bin\n"
    "    vexlo-flash --port PORT --baud 921600 write_flash 0 backup.bin\n"
    "  eFuse tool:    set_flash_voltage 3.3V|1.8V|OFF --port PORT [--force]\n"
    "                 3.3V is refused on a module whose eFuses fix 1.8 V or whose flash is\n"
    "                 a 1.8 V part (3.3 V destroys it); --force burns it all the same\n"
    "  --no-stub      talk to the ROM loader; by default Espressif's flasher stub is loaded\n"
    "                 into the chip's RAM first\n"
    "  --force        write an image that cannot start an ESP32 (another chip's, an\n"
    "                 application alone at 0x0, no firmware, damaged, a file that ends before\n"
    "                 the bootloader at 0x1000) instead of refusing it\n"
    "  --lane N (0-4) tags every text with Panel-N for lanes 1 to 4.\n"
    "  --version      prints the program's version.\n"
    "  A chip that still runs the stub from an earlier run (nothing reset it) is used as it is;\n"
    "  a run that stays in the loader leaves the chip at 115200 baud.";

/// The first word that is neither an option nor an option's value: the command.
std::string commandWord(const std::vector<std::string>& arguments) {
    static const std::set<std::string> kWithValue = {
        "--port",       "-p",           "--baud",       "-b",           "--before",
        "--after",      "-a",           "--chip",       "-c",           "--connect-attempts",
        "--flash_size", "--flash-size", "-fs",          "--flash_mode", "--flash-mode",
        "-fm",          "--flash_freq", "--flash-freq", "-ff",          "--backup-dir"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!word.empty() && word[0] == '-') {
            if (word.find('=') == std::string::npos && kWithValue.count(word))
                ++i;
            continue;
        }
        return word;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (vexlo::app::printVersionIfAsked(argc, argv, "vexlo-flash"))
        return 0;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<int> lane;
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        printLine(kUsage);
        return 0;
    }
    if (arguments.size() >= 2 && arguments[0] == "--lane") {
        int value = -1;
        const std::string& text = arguments[1];
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 4) {
            printLine("A fatal error occurred: --lane takes a number from 0 to 4");
            return kExitFatal;
        }
        lane = value;
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) {
        printLine(kUsage);
        return kExitFatal;
    }

    const bool tagged = lane && *lane >= 1;
    try {
        if (commandWord(arguments) == "set_flash_voltage") {
            vexlo::flashing::runEfuseTool(arguments, lane);
        } else {
            vexlo::flashing::runFlashTool(arguments, lane.value_or(0));
        }
    } catch (const vexlo::flashing::SerialPortFailure& failure) {
        const std::string tag = tagged ? "Panel-" + std::to_string(*lane) + " " : "";
        printLine(tag + "Serial port failure: " + failure.what() + " (error " +
                  std::to_string(failure.errorNumber()) + ": " + failure.errorText() + ")");
        return kExitSerialFailure;
    } catch (const vexlo::flashing::FatalError& error) {
        // A tagged run has written the message with its tag already.
        if (!tagged)
            printLine(std::string("A fatal error occurred: ") + error.what());
        return kExitFatal;
    }
    return 0;
}
