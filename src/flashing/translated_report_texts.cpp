#include "flashing/translated_report_texts.h"

#include "app/translate.h"

namespace vexlo::flashing {

namespace {

std::string text(const wxString& translated) {
    return translated.utf8_string();
}

}  // namespace

ReportTexts translatedReportTexts() {
    ReportTexts texts;
    texts.onTheBoard = text(_("On the board: {firmware}"));
    texts.nothingOnTheBoard = text(_("On the board: no firmware that starts"));
    texts.inTheFile = text(_("In the file: {firmware}"));
    texts.nothingInTheFile = text(_("In the file: no application"));
    texts.otherProject =
        text(_("Warning: the file holds \"{file}\", the board runs \"{board}\": make sure the "
               "file is firmware for this board."));
    texts.settingsKept = text(_("Kept the board's settings and WiFi (nvs at {offset}, {size})."));
    texts.settingsUntouched =
        text(_("The board's settings and WiFi stay as they are: the file does not reach them "
               "(nvs at {offset}, {size})."));
    texts.settingsNotFound =
        text(_("The board has no readable partition table, so no settings and WiFi were found "
               "to keep: the whole file is written."));
    texts.settingsNone =
        text(_("The board's partition table has no nvs partition: there are no settings to keep."));
    texts.settingsReplaced = text(_("The board's settings and WiFi are replaced: {reason}."));
    texts.becauseNotAsked = text(_("keeping them was not asked for"));
    texts.becauseNoFileTable = text(_("the file holds no partition table at 0x8000"));
    texts.becauseFileHasNoNvs = text(_("the file's partition table has no nvs partition"));
    texts.becauseLayoutsDiffer =
        text(_("the file puts nvs at {fileOffset}, {fileSize}, the board has it at {offset}, "
               "{size}"));
    texts.becauseFileBringsNvs = text(_("the file brings its own (nvs at {offset}, {size})"));
    texts.keptChanged =
        text(_("The board's settings and WiFi (nvs at {offset}) changed during the write "
               "although they were to be kept. Check the board's settings and WiFi."));
    texts.partlyOnTheBoard =
        text(_("{total} to write: {same} already on the board, {written} written."));
    texts.wholeImageOnTheBoard =
        text(_("{total} to write: the board already holds all of it, so nothing was written."));
    texts.backingUp = text(_("Backing up the board's flash ({size}) to {file} ..."));
    texts.backedUp = text(_("Backed up the board's flash to {file}"));
    texts.backupFailed = text(_("The board was not backed up, so nothing was written: {reason}"));
    texts.sizeLargerThanChip =
        text(_("FLASH SIZE {chosen} is larger than the chip's flash ({chip}): choose {chip} or "
               "less. Nothing was written."));
    texts.wholeFlashImage =
        text(_("The file fills a whole flash of {size}, as a backup does: its bootloader keeps "
               "the flash settings it was made with."));
    texts.resetAdvice =
        text(_("Press the board's reset button (EN/RST), or unplug the board and plug it in "
               "again, then try again."));
    texts.firmwareStarted =
        text(_("The board started its firmware instead of its loader. Hold BOOT (IO0), press and "
               "release EN/RST, release BOOT, and try again. If that is needed every time, the "
               "adapter or its driver does not work the board's auto-reset."));
    texts.firmwareStartedOnChip =
        text(_("The board started its firmware instead of its loader. Hold BOOT (IO0), press and "
               "release EN/RST, release BOOT, and try again. If that is needed every time, the "
               "{chip} adapter or its driver does not work the board's auto-reset."));
    texts.voltageFixedAt1V8 =
        text(_("Refused to set the flash voltage to 3.3 V: the eFuses fix it at 1.8 V "
               "(XPD_SDIO_FORCE and XPD_SDIO_REG burned, XPD_SDIO_TIEH not), as for a 1.8 V flash "
               "or PSRAM, which 3.3 V destroys for good. Nothing was burned."));
    texts.voltageFlashIs1V8 =
        text(_("Refused to set the flash voltage to 3.3 V: the flash (ID {id}) is a {family} part "
               "made for 1.8 V, which 3.3 V destroys for good. Nothing was burned."));
    // The windows offer no way to burn a refused board anyway.
    texts.voltageForceHint.clear();
    texts.secureBootHeaderKept =
        text(_("Secure boot is on (an ABS_DONE eFuse is burned): the bootloader's header is left "
               "as it is, "
               "because a signed bootloader whose flash settings change no longer starts."));
    return texts;
}

}  // namespace vexlo::flashing
