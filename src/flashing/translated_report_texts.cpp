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
    return texts;
}

}  // namespace vexlo::flashing
