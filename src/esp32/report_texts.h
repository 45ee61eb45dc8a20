#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vexlo::flashing {

/// @brief The lines write_flash tells a user about the firmware it replaces, the settings it
/// keeps, the backup it makes and the checks that stop it, in English; a window gives them in
/// its own language. `{field}` marks what the engine fills in (fillIn).
struct ReportTexts {
    // The firmware on the board and in the file.
    std::string onTheBoard = "On the board: {firmware}";
    std::string nothingOnTheBoard = "On the board: no firmware that starts";
    std::string inTheFile = "In the file: {firmware}";
    std::string nothingInTheFile = "In the file: no application";
    std::string otherProject =
        "Warning: the file holds \"{file}\", the board runs \"{board}\": make sure the file is "
        "firmware for this board.";

    // The board's settings and WiFi (the nvs partition).
    std::string settingsKept = "Kept the board's settings and WiFi (nvs at {offset}, {size}).";
    std::string settingsUntouched =
        "The board's settings and WiFi stay as they are: the file does not reach them (nvs at "
        "{offset}, {size}).";
    std::string settingsNotFound =
        "The board has no readable partition table, so no settings and WiFi were found to keep: "
        "the whole file is written.";
    std::string settingsNone =
        "The board's partition table has no nvs partition: there are no settings to keep.";
    std::string settingsReplaced = "The board's settings and WiFi are replaced: {reason}.";
    std::string becauseNotAsked = "keeping them was not asked for";
    std::string becauseNoFileTable = "the file holds no partition table at 0x8000";
    std::string becauseFileHasNoNvs = "the file's partition table has no nvs partition";
    std::string becauseLayoutsDiffer =
        "the file puts nvs at {fileOffset}, {fileSize}, the board has it at {offset}, {size}";
    std::string becauseFileBringsNvs = "the file brings its own (nvs at {offset}, {size})";
    std::string settingsSkipped =
        "The write skips {from}-{to}, the board's settings and WiFi: the flash is erased and "
        "written around them.";
    std::string keptChanged =
        "The board's settings and WiFi (nvs at {offset}) changed during the write although they "
        "were to be kept. Check the board's settings and WiFi.";

    // A write that leaves out what the board already holds.
    std::string partlyOnTheBoard =
        "{total} to write: {same} already on the board, {written} written.";
    std::string wholeImageOnTheBoard =
        "{total} to write: the board already holds all of it, so nothing was written.";

    // The backup before the write.
    std::string backingUp = "Backing up the board's flash ({size}) to {file} ...";
    std::string backedUp = "Backed up the board's flash to {file}";
    std::string backupFailed = "The board was not backed up, so nothing was written: {reason}";

    // Sizes.
    std::string sizeLargerThanChip =
        "--flash_size {chosen} is larger than the chip's flash ({chip}): give {chip} or less. "
        "Nothing was written.";
    std::string wholeFlashImage =
        "The file fills a whole flash of {size}, as a backup does: its bootloader keeps the "
        "flash settings it was made with.";

    // A chip that only a reset brings back.
    std::string resetAdvice =
        "Press the board's reset button (EN/RST), or unplug the board and plug it in again, then "
        "try again.";
    // A board that started its firmware instead of its loader after the reset.
    std::string firmwareStarted =
        "The board started its firmware instead of its loader. Hold BOOT (IO0), press and "
        "release EN/RST, release BOOT, and try again. If that is needed every time, the adapter "
        "or its driver does not work the board's auto-reset.";
    std::string firmwareStartedOnChip =
        "The board started its firmware instead of its loader. Hold BOOT (IO0), press and "
        "release EN/RST, release BOOT, and try again. If that is needed every time, the {chip} "
        "adapter or its driver does not work the board's auto-reset.";

    // The flash voltage burn and the bootloader's header on a chip that guards itself.
    std::string voltageFixedAt1V8 =
        "Refused to set the flash voltage to 3.3 V: the eFuses fix it at 1.8 V (XPD_SDIO_FORCE and "
        "XPD_SDIO_REG burned, XPD_SDIO_TIEH not), as for a 1.8 V flash or PSRAM, which 3.3 V "
        "destroys for good. Nothing was burned.";
    std::string voltageFlashIs1V8 =
        "Refused to set the flash voltage to 3.3 V: the flash (ID {id}) is a {family} part made "
        "for 1.8 V, which 3.3 V destroys for good. Nothing was burned.";
    /// Where the caller can override a refused burn (the command line's --force); empty where it
    /// cannot.
    std::string voltageForceHint =
        "Give --force only if you know that the board's flash and PSRAM run at 3.3 V.";
    std::string secureBootHeaderKept =
        "Secure boot is on (an ABS_DONE eFuse is burned): the bootloader's header is left as it "
        "is, because "
        "a signed bootloader whose flash settings change no longer starts.";
};

/// @brief The advice for a board that started its firmware instead of its loader, naming the
/// adapter chip where the port's description names one.
std::string firmwareStartedAdvice(const ReportTexts& texts, std::string_view portDescription);

/// @brief The pattern with each `{name}` replaced by its value; names not given stay as they are.
std::string fillIn(std::string_view pattern,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields);

}  // namespace vexlo::flashing
