#include <gtest/gtest.h>

#include <string>

#include "flashing/lane_failure_text.h"

namespace vexlo::flashing {
namespace {

constexpr const char* kFallback = "Failed: {detail}";

// The reasons a lane meets, worded as the engine, the serial ports and the station word them:
// each gets a text of its own, so that it is shown whole in the window's language.
TEST(LaneFailureText, EveryReasonALaneMeetsHasItsOwnText) {
    const struct {
        std::string reason;
        std::string textStart;
        std::string line;  // the English line, where a detail is filled in
    } cases[] = {
        {"Burning the flash voltage eFuses failed: XPD_SDIO_FORCE, XPD_SDIO_TIEH does not read "
         "back as burned after 3 attempts",
         "The flash-voltage eFuses did not burn",
         "The flash-voltage eFuses did not burn (XPD_SDIO_FORCE, XPD_SDIO_TIEH do not read back "
         "as burned). Put this board aside."},
        {"The flash voltage eFuses are write-protected (WR_DIS bit 5 is burned): XPD_SDIO_TIEH "
         "cannot be burned; nothing was burned",
         "The flash-voltage eFuses are write-protected", ""},
        {"The eFuse controller did not finish the burn within 500 ms",
         "The board's eFuse controller", ""},
        {"The board was changed between the eFuse burn and the write: burned AA, wrote BB",
         "The board was changed", ""},
        {"Failed to connect to ESP32: Wrong boot mode detected (0x13): the board started its "
         "firmware instead of its loader.",
         "The board started its firmware", ""},
        {"Failed to connect to ESP32: No serial data received.", "The board did not answer", ""},
        {"Failed to connect to ESP32: The chip sent data but never answered the sync request.",
         "The board answered but did not take up", ""},
        {"The chip is not an ESP32: its chip-detect word is 0x00000009 (ESP32-S3), an ESP32 "
         "reads 0x00F01D83.",
         "The chip in the socket is not an ESP32", ""},
        {"Failed to write compressed data to flash: timed out waiting for the answer to "
         "FLASH_DEFL_DATA",
         "The board stopped answering",
         "The board stopped answering (FLASH_DEFL_DATA): check it sits well in its socket, then "
         "put it in again."},
        {"Invalid head of packet (0x45): possible serial noise or corruption",
         "The board's answers came garbled", ""},
        {"the stub did not greet (no \"OHAI\")", "The board's answers came garbled", ""},
        {"Verify failed: the flash differs from the file at 0x00010000",
         "The written flash does not match", ""},
        {"could not open port /dev/ttyUSB2: Device or resource busy", "The lane's port is in use",
         ""},
        {"could not open port COM5: Access is denied.", "The lane's port is in use", ""},
        {"the port /dev/ttyUSB2 is already open", "The lane's port is in use", ""},
        {"could not open port /dev/ttyUSB2: No such file or directory",
         "The lane's port cannot be opened", ""},
        {"the device disconnected", "The connection to the lane's adapter was lost", ""},
        {"Cannot read the image file /tmp/fw.bin: Permission denied",
         "The firmware image cannot be written", ""},
        {"the job ended without a result", "The job ended without a result", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const FailureAdvice text = laneFailureText(c.reason);
        EXPECT_EQ(std::string(text.text).rfind(c.textStart, 0), 0u) << text.text;
        if (!c.line.empty()) {
            EXPECT_EQ(text.english(), c.line);
        }
    }
}

TEST(LaneFailureText, AnUnforeseenReasonIsShownWhole) {
    const FailureAdvice text = laneFailureText("Internal error: no flash size");
    EXPECT_STREQ(text.text, kFallback);
    EXPECT_EQ(text.english(), "Failed: Internal error: no flash size");
}

}  // namespace
}  // namespace vexlo::flashing
