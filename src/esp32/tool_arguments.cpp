#include "esp32/tool_arguments.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>

#include "esp32/chip_tool.h"

namespace vexlo::flashing {

namespace {

std::string joined(std::initializer_list<const char*> choices) {
    std::string text;
    for (const char* choice : choices) {
        if (!text.empty())
            text += ", ";
        text += choice;
    }
    return text;
}

std::string choose(const std::string& option, const std::string& value,
                   std::initializer_list<const char*> choices) {
    for (const char* choice : choices) {
        if (value == choice)
            return value;
    }
    throw FatalError("Invalid value '" + value + "' for " + option + " (choose from " +
                     joined(choices) + ")");
}

std::optional<std::uint64_t> parseNumber(const std::string& text) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

/// Walks a vector: options with values ("--opt value" or "--opt=value") and positional words.
class ArgumentWalker {
  public:
    explicit ArgumentWalker(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool done() const { return index_ >= arguments_.size(); }
    const std::string& peek() const { return arguments_[index_]; }

    /// The option name of the current word ("--baud" of "--baud=9600"), or empty.
    std::string optionName() const {
        const std::string& word = peek();
        if (word.size() < 2 || word[0] != '-')
            return {};
        return word.substr(0, word.find('='));
    }

    std::string takeValue(const std::string& option) {
        const std::string word = arguments_[index_++];
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos)
            return word.substr(equals + 1);
        if (index_ >= arguments_.size())
            throw FatalError("Option " + option + " needs a value");
        return arguments_[index_++];
    }

    void takeFlag() {
        const std::string& word = arguments_[index_];
        if (word.find('=') != std::string::npos) {
            throw FatalError("Option " + word.substr(0, word.find('=')) + " takes no value");
        }
        ++index_;
    }

    std::string takeWord() { return arguments_[index_++]; }

  private:
    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
};

/// Consumes a connection option when the current word is one; answers whether it was.
bool takeConnectionOption(ArgumentWalker& walker, ConnectionArguments& connection, bool withAfter) {
    const std::string name = walker.optionName();
    if (name == "--port" || name == "-p") {
        connection.port = walker.takeValue(name);
    } else if (name == "--baud" || name == "-b") {
        const std::string value = walker.takeValue(name);
        const auto baud = parseNumber(value);
        if (!baud || *baud == 0 || *baud > 10000000) {
            throw FatalError("Invalid baud rate '" + value + "'");
        }
        connection.baud = static_cast<unsigned>(*baud);
    } else if (name == "--before") {
        const std::string value =
            choose(name, walker.takeValue(name),
                   {"default_reset", "usb_reset", "no_reset", "no_reset_no_sync"});
        connection.before = value == "no_reset"           ? BeforeAction::NoReset
                            : value == "no_reset_no_sync" ? BeforeAction::NoResetNoSync
                                                          : BeforeAction::DefaultReset;
    } else if (withAfter && (name == "--after" || name == "-a")) {
        const std::string value =
            choose(name, walker.takeValue(name), {"hard_reset", "no_reset", "no_reset_stay"});
        connection.after = value == "hard_reset" ? AfterAction::HardReset : AfterAction::NoReset;
    } else if (name == "--chip" || name == "-c") {
        choose(name, walker.takeValue(name), {"auto", "esp32"});
    } else if (name == "--connect-attempts") {
        const std::string value = walker.takeValue(name);
        const auto attempts = parseNumber(value);
        if (!attempts || *attempts > 1000) {
            throw FatalError("Invalid value '" + value + "' for " + name);
        }
        connection.connectAttempts = static_cast<int>(*attempts);
    } else if (name == "--no-stub") {
        walker.takeFlag();
        connection.noStub = true;
    } else {
        return false;
    }
    return true;
}

const std::pair<const char*, FlashToolArguments::Command> kFlashCommands[] = {
    {"write_flash", FlashToolArguments::Command::WriteFlash},
    {"erase_flash", FlashToolArguments::Command::EraseFlash},
    {"erase_region", FlashToolArguments::Command::EraseRegion},
    {"read_flash", FlashToolArguments::Command::ReadFlash},
    {"verify_flash", FlashToolArguments::Command::VerifyFlash},
    {"chip_id", FlashToolArguments::Command::ChipId},
    {"read_mac", FlashToolArguments::Command::ReadMac},
    {"flash_id", FlashToolArguments::Command::FlashId},
};

std::optional<FlashToolArguments::Command> flashCommand(const std::string& word) {
    for (const auto& [name, command] : kFlashCommands) {
        if (word == name)
            return command;
    }
    return std::nullopt;
}

std::string flashCommandNames() {
    std::string names;
    for (const auto& [name, command] : kFlashCommands) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return names;
}

std::uint32_t flashNumber(const std::string& command, const std::string& what,
                          const std::string& text) {
    const auto value = parseNumber(text);
    if (!value || *value > 0xFFFFFFFFu)
        throw FatalError(command + ": '" + text + "' is not " + what);
    return static_cast<std::uint32_t>(*value);
}

/// ADDRESS FILE pairs of write_flash and verify_flash.
std::vector<std::pair<std::uint32_t, std::string>> addressFilePairs(
    const std::string& command, const std::vector<std::string>& positional) {
    if (positional.empty())
        throw FatalError(command + " needs an address and an image file");
    if (positional.size() % 2 != 0) {
        throw FatalError(command + ": address '" + positional.back() + "' has no image file");
    }
    std::vector<std::pair<std::uint32_t, std::string>> files;
    for (std::size_t i = 0; i < positional.size(); i += 2) {
        const std::uint32_t address = flashNumber(command, "a flash address", positional[i]);
        if (positional[i + 1].empty())
            throw FatalError(command + ": address '" + positional[i] + "' has no image file");
        files.emplace_back(address, positional[i + 1]);
    }
    return files;
}

void requirePort(const ConnectionArguments& connection) {
    if (connection.port.empty())
        throw FatalError("No serial port given (--port)");
}

}  // namespace

std::uint32_t flashSizeBytes(const std::string& text) {
    static const std::pair<const char*, std::uint32_t> kSizes[] = {
        {"256KB", 256u << 10}, {"512KB", 512u << 10}, {"1MB", 1u << 20},  {"2MB", 2u << 20},
        {"4MB", 4u << 20},     {"8MB", 8u << 20},     {"16MB", 16u << 20}};
    for (const auto& [name, bytes] : kSizes) {
        if (text == name)
            return bytes;
    }
    return 0;
}

std::string flashSizeText(std::uint32_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + "MB";
    return std::to_string(bytes >> 10) + "KB";
}

std::string flashVoltageText(FlashVoltage voltage) {
    switch (voltage) {
        case FlashVoltage::V3_3:
            return "3.3V";
        case FlashVoltage::V1_8:
            return "1.8V";
        case FlashVoltage::Off:
            return "OFF";
    }
    return "?";
}

FlashToolArguments parseFlashToolArguments(const std::vector<std::string>& arguments) {
    FlashToolArguments parsed;
    ArgumentWalker walker(arguments);
    std::optional<std::string> command;
    std::vector<std::string> positional;

    while (!walker.done()) {
        if (takeConnectionOption(walker, parsed.connection, true))
            continue;
        const std::string name = walker.optionName();
        if (name.empty()) {
            if (!command) {
                command = walker.takeWord();
                if (!flashCommand(*command)) {
                    throw FatalError("Unknown command '" + *command +
                                     "' (the flashing tool knows " + flashCommandNames() + ")");
                }
            } else {
                positional.push_back(walker.takeWord());
            }
            continue;
        }
        if (command == "write_flash" || command == "verify_flash") {
            if (name == "--flash_size" || name == "--flash-size" || name == "-fs") {
                parsed.flashSize = choose(
                    name, walker.takeValue(name),
                    {"keep", "detect", "256KB", "512KB", "1MB", "2MB", "4MB", "8MB", "16MB"});
                continue;
            }
            if (name == "--flash_mode" || name == "--flash-mode" || name == "-fm") {
                parsed.flashMode =
                    choose(name, walker.takeValue(name), {"keep", "qio", "qout", "dio", "dout"});
                continue;
            }
            if (name == "--flash_freq" || name == "--flash-freq" || name == "-ff") {
                parsed.flashFreq =
                    choose(name, walker.takeValue(name), {"keep", "40m", "26m", "20m", "80m"});
                continue;
            }
        }
        if (command == "write_flash") {
            if (name == "--erase-all" || name == "-e") {
                walker.takeFlag();
                parsed.eraseAll = true;
                continue;
            }
            if (name == "--force") {
                walker.takeFlag();
                parsed.force = true;
                continue;
            }
            if (name == "--keep-nvs") {
                walker.takeFlag();
                parsed.keepNvs = true;
                continue;
            }
            if (name == "--backup-dir") {
                parsed.backupFolder = walker.takeValue(name);
                if (parsed.backupFolder.empty())
                    throw FatalError("--backup-dir needs a folder");
                continue;
            }
            if (name == "--diff") {
                walker.takeFlag();
                parsed.diff = true;
                continue;
            }
            if (name == "--no-diff") {
                walker.takeFlag();
                parsed.diff = false;
                continue;
            }
            if (name == "--compress" || name == "-z") {
                walker.takeFlag();
                parsed.compress = true;
                continue;
            }
            if (name == "--no-compress" || name == "-u") {
                walker.takeFlag();
                parsed.compress = false;
                continue;
            }
        }
        throw FatalError("Unknown option '" + name + "'" +
                         (command ? " for " + *command : std::string()));
    }

    if (!command)
        throw FatalError("No command given (" + flashCommandNames() + ")");
    requirePort(parsed.connection);
    parsed.command = *flashCommand(*command);
    using Command = FlashToolArguments::Command;
    auto expectWords = [&](std::size_t count, const char* form) {
        if (positional.size() != count) {
            throw FatalError(
                *command + " takes " + form +
                (positional.size() > count ? ", got '" + positional[count] + "'" : std::string()));
        }
    };
    switch (parsed.command) {
        case Command::WriteFlash:
        case Command::VerifyFlash:
            parsed.files = addressFilePairs(*command, positional);
            if (parsed.keepNvs && parsed.eraseAll) {
                throw FatalError(
                    "--keep-nvs and --erase-all contradict each other: --erase-all erases the "
                    "settings too");
            }
            break;
        case Command::EraseRegion:
            expectWords(2, "ADDRESS SIZE");
            parsed.address = flashNumber(*command, "a flash address", positional[0]);
            parsed.size = flashNumber(*command, "a size", positional[1]);
            if (parsed.address % 4096 != 0 || parsed.size % 4096 != 0 || parsed.size == 0) {
                throw FatalError(
                    "erase_region: the address and the size must be multiples of 4096 (0x1000), "
                    "the size not 0");
            }
            break;
        case Command::ReadFlash:
            expectWords(3, "ADDRESS SIZE FILE");
            parsed.address = flashNumber(*command, "a flash address", positional[0]);
            if (positional[1] != "ALL") {
                parsed.size = flashNumber(*command, "a size (or ALL)", positional[1]);
                if (parsed.size == 0)
                    throw FatalError("read_flash: the size must not be 0");
            }
            if (positional[2].empty())
                throw FatalError("read_flash needs a file to write to");
            parsed.outputFile = positional[2];
            break;
        case Command::EraseFlash:
        case Command::ChipId:
        case Command::ReadMac:
        case Command::FlashId:
            if (!positional.empty()) {
                throw FatalError(*command + " takes no arguments, got '" + positional.front() +
                                 "'");
            }
            break;
    }
    return parsed;
}

EfuseToolArguments parseEfuseToolArguments(const std::vector<std::string>& arguments) {
    EfuseToolArguments parsed;
    ArgumentWalker walker(arguments);
    std::optional<std::string> command;
    std::vector<std::string> positional;

    while (!walker.done()) {
        if (takeConnectionOption(walker, parsed.connection, false))
            continue;
        const std::string name = walker.optionName();
        if (name == "--do-not-confirm") {
            walker.takeFlag();  // this tool never asks
            continue;
        }
        if (name == "--force") {
            walker.takeFlag();
            parsed.force = true;
            continue;
        }
        if (!name.empty())
            throw FatalError("Unknown option '" + name + "' for the eFuse tool");
        if (!command) {
            command = walker.takeWord();
            if (*command != "set_flash_voltage") {
                throw FatalError("Unknown command '" + *command +
                                 "' (the eFuse tool knows set_flash_voltage)");
            }
        } else {
            positional.push_back(walker.takeWord());
        }
    }
    if (!command)
        throw FatalError("No command given (set_flash_voltage)");
    if (positional.size() != 1) {
        throw FatalError("set_flash_voltage needs exactly one voltage: 3.3V, 1.8V or OFF");
    }
    const std::string voltage = choose("set_flash_voltage", positional[0], {"3.3V", "1.8V", "OFF"});
    parsed.voltage = voltage == "3.3V"   ? FlashVoltage::V3_3
                     : voltage == "1.8V" ? FlashVoltage::V1_8
                                         : FlashVoltage::Off;
    requirePort(parsed.connection);
    // The eFuse tool leaves the chip in the loader, like Espressif's.
    parsed.connection.after = AfterAction::NoReset;
    return parsed;
}

}  // namespace vexlo::flashing
