#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashing/failure_advice.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace vexlo::flashing {
namespace {

#ifdef _WIN32
constexpr int kAccessDenied = ERROR_ACCESS_DENIED;
constexpr int kBusy = ERROR_SHARING_VIOLATION;
constexpr int kNoSuchPort = ERROR_FILE_NOT_FOUND;
constexpr int kLineGone = ERROR_GEN_FAILURE;
#else
constexpr int kAccessDenied = EACCES;
constexpr int kBusy = EBUSY;
constexpr int kNoSuchPort = ENOENT;
constexpr int kLineGone = EIO;
#endif

JobFailure serial(const std::string& message, int error, const std::string& text) {
    return {JobFailure::Kind::SerialPort, message, error, text};
}
JobFailure fatal(const std::string& message) {
    return {JobFailure::Kind::Fatal, message, 0, {}};
}

// Each failure as the engine words it, with what the job had done, to its plain line.
TEST(FailureAdvice, EveryKindOfFailureEndsWithItsPlainLine) {
    const FailedJob before{FlashJobKind::Flash, "COM5", "fw.bin", false};
    const FailedJob writing{FlashJobKind::Flash, "COM5", "fw.bin", true};
    const FailedJob erasing{FlashJobKind::Erase, "COM5", "", true};
    struct Case {
        const char* name;
        JobFailure failure;
        FailedJob job;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no answer", fatal("Failed to connect to ESP32: No serial data received."), before,
         "The board on COM5 did not answer. Use a USB cable that carries data (a charge-only "
         "cable does not), check that COM5 is the board's port and that its USB driver (CH340 or "
         "CP210x) is installed, then hold BOOT while you press EN and try again."},
        {"noise but no answer",
         fatal("Failed to connect to ESP32: The chip sent data but never answered the sync "
               "request."),
         before,
         "The board on COM5 did not answer. Use a USB cable that carries data (a "
         "charge-only cable does not), check that COM5 is the board's port and that its "
         "USB driver (CH340 or CP210x) is installed, then hold BOOT while you press EN "
         "and try again."},
        {"running its firmware",
         fatal("Failed to connect to ESP32: Wrong boot mode detected (0x13)! The chip needs to "
               "be in download mode."),
         before,
         "The board on COM5 answered, but it is running its firmware instead of waiting "
         "for a download: hold BOOT while you press EN, then try again."},
        {"another chip",
         fatal("The chip is not an ESP32: its chip-detect word is 0x000007c6 (ESP32-S2), an "
               "ESP32 reads 0x00f01d83."),
         before,
         "The chip on COM5 is not an ESP32: choose the port of the ESP32 board and try "
         "again. Nothing was written."},
        {"no port chosen",
         fatal("No serial port given (--port)"),
         {FlashJobKind::Erase, "", ""},
         "No port was chosen: plug the board in, open the COM list, choose its port and try "
         "again."},
        {"firmware of another chip",
         fatal("merged-s3.bin is firmware for the ESP32-S3, not for the ESP32 (so says its image "
               "at 0x0): choose the firmware built for the ESP32. Nothing was written."),
         {FlashJobKind::Flash, "COM5", "merged-s3.bin", false},
         "merged-s3.bin is firmware for the ESP32-S3, not for the ESP32 on this board. Nothing "
         "was written: choose the firmware built for the ESP32."},
        {"application alone",
         fatal("fw.bin is an ESP32 application image alone, which belongs at 0x10000: written at "
               "0x0 it overwrites the bootloader and the board no longer starts. Choose the full "
               "image (bootloader, partition table and application) for 0x0, or write this one "
               "at 0x10000. Nothing was written."),
         before,
         "fw.bin holds only part of the firmware and would leave the board unable to "
         "start. Nothing was written: choose the full image (bootloader, partition table "
         "and application)."},
        {"archive",
         fatal("fw.bin is a ZIP archive, not firmware: unpack it and choose the ESP32 firmware "
               "image inside. Nothing was written."),
         before,
         "fw.bin is an archive, not firmware. Nothing was written: unpack it and choose "
         "the firmware image (.bin) inside."},
        {"G-code job",
         fatal("fw.bin is a text file (a G-code job?), not firmware: choose the ESP32 firmware "
               "image (.bin or .hex). Nothing was written."),
         before,
         "fw.bin is a text file (a G-code job?), not firmware. Nothing was written: "
         "choose the ESP32 firmware image (.bin or .hex)."},
        {"damaged",
         fatal("fw.bin holds a damaged partition table at 0x8000: the file is corrupted or was "
               "not downloaded completely. Download the firmware again. Nothing was written."),
         before,
         "fw.bin is damaged or was not downloaded completely. Nothing was written: "
         "download the firmware again."},
        {"no firmware",
         fatal("fw.bin holds no ESP32 firmware (no boot image at 0x1000): choose the ESP32 "
               "firmware image (.bin or .hex). Nothing was written."),
         before,
         "fw.bin holds no ESP32 firmware. Nothing was written: choose the ESP32 firmware "
         "image (.bin or .hex)."},
        {"refused for a reason not known here", fatal("fw.bin is odd. Nothing was written."),
         before,
         "fw.bin was refused (see the line above). Nothing was written: choose another "
         "firmware image."},
        {"too large",
         fatal("The image at 0x00000000 (8388608 bytes, ending at 0x00800000) does not fit in "
               "4MB of flash; nothing was written"),
         before,
         "fw.bin does not fit in the flash (see the line above). Nothing was written: "
         "check FLASH SIZE, or choose the firmware made for this board."},
        {"file that cannot be read", fatal("Cannot open the image file /home/a/fw.bin"), before,
         "fw.bin cannot be read as firmware (see the line above). Nothing was written: choose "
         "the firmware file again."},
        {"port refused", serial("could not open port COM5: denied", kAccessDenied, "denied"),
         before,
#ifdef _WIN32
         "COM5 cannot be opened: another program (a serial terminal, a laser or flashing "
         "program) is using it. Close that program and try again."},
#else
         "COM5 cannot be opened: this user may not open serial ports. Add the user to the "
         "dialout group (sudo usermod -aG dialout $USER), log out and in again, then try "
         "again."},
#endif
        {"port busy", serial("could not open port COM5: busy", kBusy, "busy"), before,
         "COM5 cannot be opened: another program (a serial terminal, a laser or flashing "
         "program) is using it. Close that program and try again."},
        {"port missing", serial("could not open port COM5: gone", kNoSuchPort, "gone"), before,
         "COM5 is not there (any more): plug the board in, open the COM list, choose its port "
         "and try again."},
        {"port that fails otherwise", serial("could not open port COM5: odd", 9999, "odd"), before,
         "COM5 cannot be opened (see the line above): check that it is the board's port, "
         "plug the board in again and try again."},
        // The same error numbers later in the job mean the line went away (Windows says "access
        // denied" for an adapter pulled out).
        {"unplugged while connecting", serial("the device disconnected", kLineGone, "I/O"), before,
         "The connection to the board on COM5 was lost (unplugged?) before anything was "
         "written; the board is as it was. Plug it in, choose its port and try again."},
        {"unplugged mid-write", serial("reading from the port: denied", kAccessDenied, "denied"),
         writing,
         "The connection to the board on COM5 was lost during the write (unplugged?): "
         "the board is half-written and will not start until it is written again. Plug "
         "it in, check the cable and press Start again."},
        {"unplugged mid-erase", serial("the device disconnected", kLineGone, "I/O"), erasing,
         "The connection to the board on COM5 was lost during the erase (unplugged?): its flash "
         "is partly erased and it will not start until an image is written. Plug it in and erase "
         "again, or write an image."},
        {"stopped answering mid-write",
         fatal("Timed out waiting for packet header (FLASH_DEFL_DATA)"), writing,
         "The write failed partway (see the line above): the board will not start until it is "
         "written again. Check the cable and the board's power, then press Start again."},
        {"stopped answering mid-erase", fatal("Timed out waiting for packet header"), erasing,
         "The erase failed partway (see the line above): the board will not start until an "
         "image is written. Check the cable and the board's power, then try again."},
        // A refusal text seen only after the write began is no refusal: the write failed.
        {"verify failed", fatal("Verify failed. Nothing was written."), writing,
         "The write failed partway (see the line above): the board will not start until it is "
         "written again. Check the cable and the board's power, then press Start again."},
        {"anything else", fatal("Flasher stub did not greet"), before,
         "The job failed before the board was changed (see the line above); the board is as it "
         "was. Check the board and its cable, then try again."},
        {"not from the engine",
         {JobFailure::Kind::Other, "console gone", 0, {}},
         before,
         "The job failed before the board was changed (see the line above); the board is as it "
         "was. Check the board and its cable, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FailureAdvice advice = adviceFor(c.failure, c.job);
        EXPECT_EQ(advice.english(), c.line);
        EXPECT_EQ(advice.english().find('{'), std::string::npos) << "every value filled in";
    }
}

// The window fills the values into the translated text; each name may stand more than once.
TEST(FailureAdvice, ValuesGoIntoATranslatedTextWhereverItNamesThem) {
    const FailureAdvice advice =
        adviceFor(fatal("Failed to connect to ESP32: No serial data received."),
                  {FlashJobKind::Flash, "/dev/ttyUSB0", "fw.bin", false});
    EXPECT_EQ(advice.filledIn("{port}：{port}，{file}"), "/dev/ttyUSB0：/dev/ttyUSB0，fw.bin");
}

}  // namespace
}  // namespace vexlo::flashing
