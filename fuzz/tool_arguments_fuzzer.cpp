// Argument vectors of the flashing and eFuse tools (NUL-separated arguments): each parses or
// fails with a FatalError, and what parses is consistent.
#include <cstdint>
#include <string>
#include <vector>

#include "esp32/chip_tool.h"
#include "esp32/tool_arguments.h"
#include "fuzz_check.h"

using namespace vexlo::flashing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    try {
        FlashToolArguments parsed = parseFlashToolArguments(arguments);
        FUZZ_CHECK(parsed.connection.baud > 0, "a baud rate above zero");
        using Command = FlashToolArguments::Command;
        if (parsed.command == Command::WriteFlash || parsed.command == Command::VerifyFlash)
            FUZZ_CHECK(!parsed.files.empty(), "write_flash and verify_flash name a file");
        for (const auto& [address, path] : parsed.files)
            FUZZ_CHECK(!path.empty(), "each file has a path");
        if (std::uint32_t bytes = flashSizeBytes(parsed.flashSize))
            FUZZ_CHECK(flashSizeBytes(flashSizeText(bytes)) == bytes, "size text round trip");
    } catch (const FatalError&) {
    }
    try {
        EfuseToolArguments parsed = parseEfuseToolArguments(arguments);
        FUZZ_CHECK(parsed.connection.baud > 0, "a baud rate above zero");
        const std::string voltage = flashVoltageText(parsed.voltage);
        FUZZ_CHECK(voltage == "3.3V" || voltage == "1.8V" || voltage == "OFF", "a known voltage");
    } catch (const FatalError&) {
    }
    return 0;
}
