#include <gtest/gtest.h>

#include "esp32/chip_tool.h"
#include "esp32/tool_arguments.h"

namespace vexlo::flashing {
namespace {

using Vector = std::vector<std::string>;

TEST(ToolArguments, TheWorkersVectors) {
    const auto flash = parseFlashToolArguments(
        {"--port", "COM5", "--baud", "921600", "--after", "no_reset", "write_flash", "--flash_size",
         "4MB", "--flash_mode", "dout", "0x00", "D:\\fw\\board.bin"});
    EXPECT_EQ(flash.command, FlashToolArguments::Command::WriteFlash);
    EXPECT_EQ(flash.connection.port, "COM5");
    EXPECT_EQ(flash.connection.baud, 921600u);
    EXPECT_EQ(flash.connection.after, AfterAction::NoReset);
    EXPECT_EQ(flash.flashSize, "4MB");
    EXPECT_EQ(flash.flashMode, "dout");
    ASSERT_EQ(flash.files.size(), 1u);
    EXPECT_EQ(flash.files[0].first, 0u);
    EXPECT_EQ(flash.files[0].second, "D:\\fw\\board.bin");

    const auto erase = parseFlashToolArguments({"--port", "/dev/ttyUSB0", "erase_flash"});
    EXPECT_EQ(erase.command, FlashToolArguments::Command::EraseFlash);
    EXPECT_EQ(erase.connection.baud, 115200u);
    EXPECT_EQ(erase.connection.after, AfterAction::HardReset);

    const auto efuse = parseEfuseToolArguments({"set_flash_voltage", "3.3V", "--port", "COM7"});
    EXPECT_EQ(efuse.voltage, FlashVoltage::V3_3);
    EXPECT_EQ(efuse.connection.port, "COM7");
    EXPECT_FALSE(flash.connection.noStub || erase.connection.noStub || efuse.connection.noStub);
    EXPECT_FALSE(efuse.force);
    EXPECT_TRUE(
        parseEfuseToolArguments({"set_flash_voltage", "3.3V", "--force", "--port", "COM7"}).force);

    EXPECT_TRUE(
        parseFlashToolArguments({"--no-stub", "--port", "COM5", "erase_flash"}).connection.noStub);
    EXPECT_TRUE(
        parseEfuseToolArguments({"set_flash_voltage", "3.3V", "--port", "COM7", "--no-stub"})
            .connection.noStub);
}

TEST(ToolArguments, EsptoolSpellings) {
    const auto parsed = parseFlashToolArguments({"-p", "COM3", "-b=460800", "--before", "no_reset",
                                                 "write_flash", "-fs", "16MB", "--flash-mode=dio",
                                                 "-z", "0x1000", "boot.bin", "65536", "app.hex"});
    EXPECT_EQ(parsed.connection.baud, 460800u);
    EXPECT_EQ(parsed.connection.before, BeforeAction::NoReset);
    EXPECT_EQ(parsed.flashSize, "16MB");
    EXPECT_EQ(parsed.flashMode, "dio");
    ASSERT_EQ(parsed.files.size(), 2u);
    EXPECT_EQ(parsed.files[0].first, 0x1000u);
    EXPECT_EQ(parsed.files[1].first, 0x10000u);
    EXPECT_EQ(flashSizeBytes("4MB"), 4u << 20);
    EXPECT_EQ(flashSizeBytes("keep"), 0u);
    // Leaving out what the board holds is the default; --no-diff writes everything.
    EXPECT_TRUE(parsed.diff);
    EXPECT_FALSE(
        parseFlashToolArguments({"-p", "COM3", "write_flash", "--no-diff", "0", "a.bin"}).diff);
    EXPECT_TRUE(
        parseFlashToolArguments({"-p", "COM3", "write_flash", "--no-diff", "--diff", "0", "a.bin"})
            .diff);
}

TEST(ToolArguments, EsptoolCommandsBeyondWriteAndErase) {
    const auto read =
        parseFlashToolArguments({"--port", "C", "read_flash", "0x1000", "ALL", "b.bin"});
    EXPECT_EQ(read.command, FlashToolArguments::Command::ReadFlash);
    EXPECT_EQ(read.address, 0x1000u);
    EXPECT_EQ(read.size, 0u) << "ALL: to the end of the flash";
    EXPECT_EQ(read.outputFile, "b.bin");
    const auto verify = parseFlashToolArguments({"--port", "C", "verify_flash", "--flash_size",
                                                 "4MB", "0x1000", "a.bin", "0x8000", "b.bin"});
    EXPECT_EQ(verify.command, FlashToolArguments::Command::VerifyFlash);
    ASSERT_EQ(verify.files.size(), 2u);
    EXPECT_EQ(verify.files[1].first, 0x8000u);
    const auto erase = parseFlashToolArguments({"--port", "C", "erase_region", "0x10000", "8192"});
    EXPECT_EQ(erase.address, 0x10000u);
    EXPECT_EQ(erase.size, 8192u);
    EXPECT_EQ(parseFlashToolArguments({"--port", "C", "flash_id"}).command,
              FlashToolArguments::Command::FlashId);
}

TEST(ToolArguments, RefusesWithAClearMessage) {
    const struct {
        const char* name;
        bool efuse;
        Vector vector;
        const char* message;
    } cases[] = {
        {"unknown option",
         false,
         {"--port", "COM5", "--speed", "9", "erase_flash"},
         "Unknown option '--speed'"},
        {"unknown command",
         false,
         {"--port", "COM5", "dump_mem"},
         "Unknown command 'dump_mem' (the flashing tool knows write_flash, erase_flash, "
         "erase_region, read_flash, verify_flash, chip_id, read_mac, flash_id)"},
        {"read without file", false, {"--port", "C", "read_flash", "0", "16"}, "ADDRESS SIZE FILE"},
        {"read nothing", false, {"--port", "C", "read_flash", "0", "0", "a.bin"}, "must not be 0"},
        {"erase region inside a sector",
         false,
         {"--port", "C", "erase_region", "0x1100", "0x1000"},
         "multiples of 4096"},
        {"erase region with a third word",
         false,
         {"--port", "C", "erase_region", "0x1000", "0x1000", "x"},
         "got 'x'"},
        {"mac with an argument", false, {"--port", "C", "read_mac", "x"}, "takes no arguments"},
        {"write option on erase",
         false,
         {"--port", "COM5", "erase_flash", "--flash_size", "4MB"},
         "Unknown option '--flash_size' for erase_flash"},
        {"no command", false, {"--port", "COM5"}, "No command given"},
        {"no port", false, {"erase_flash"}, "No serial port given"},
        {"empty port", false, {"--port", "", "erase_flash"}, "No serial port given"},
        {"missing value", false, {"erase_flash", "--port"}, "--port needs a value"},
        {"bad baud",
         false,
         {"--port", "COM5", "--baud", "fast", "erase_flash"},
         "Invalid baud rate 'fast'"},
        {"bad after",
         false,
         {"--port", "COM5", "--after", "reboot", "erase_flash"},
         "Invalid value 'reboot' for --after"},
        {"bad size",
         false,
         {"--port", "C", "write_flash", "--flash_size", "3MB", "0", "a.bin"},
         "Invalid value '3MB' for --flash_size"},
        {"file missing", false, {"--port", "C", "write_flash", "0x00"}, "has no image file"},
        {"empty file name", false, {"--port", "C", "write_flash", "0x00", ""}, "has no image file"},
        {"bad address",
         false,
         {"--port", "C", "write_flash", "0xZZ", "a.bin"},
         "'0xZZ' is not a flash address"},
        {"nothing to write",
         false,
         {"--port", "C", "write_flash"},
         "needs an address and an image file"},
        {"erase with file", false, {"--port", "C", "erase_flash", "a.bin"}, "takes no arguments"},
        {"efuse voltage", true, {"set_flash_voltage", "5V", "--port", "C"}, "Invalid value '5V'"},
        {"efuse no voltage",
         true,
         {"set_flash_voltage", "--port", "C"},
         "needs exactly one voltage"},
        {"efuse command", true, {"burn_efuse", "X", "--port", "C"}, "Unknown command 'burn_efuse'"},
        {"efuse option",
         true,
         {"set_flash_voltage", "3.3V", "--port", "C", "--after", "no_reset"},
         "Unknown option '--after'"},
        {"efuse force with a value",
         true,
         {"set_flash_voltage", "3.3V", "--port", "C", "--force=yes"},
         "Option --force takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.efuse) {
                parseEfuseToolArguments(c.vector);
            } else {
                parseFlashToolArguments(c.vector);
            }
            ADD_FAILURE() << "accepted";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace vexlo::flashing
