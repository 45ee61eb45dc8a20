#include "flashing/translated_report_texts.h"

#include "app/translate.h"
#include "serial/no_port_hint_text.h"
#include "serial/port_list.h"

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
    texts.settingsSkipped =
        text(_("The write skips {from}-{to}, the board's settings and WiFi: the flash is erased "
               "and written around them."));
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

SummaryTexts translatedSummaryTexts() {
    SummaryTexts texts;
    texts.updated = text(_("Updated: {project} {from} → {to}."));
    texts.replacedOther = text(_("Written: {to} in place of {from}."));
    texts.written = text(_("Written: {to}."));
    texts.writtenFile = text(_("Written: {file}."));
    texts.settingsKept = text(_("Settings and WiFi kept (read back unchanged after the write)."));
    texts.settingsUntouched = text(_("Settings and WiFi kept (the file does not reach them)."));
    texts.settingsReplaced = text(_("Settings and WiFi replaced by the file's."));
    texts.settingsNotFound =
        text(_("No settings and WiFi were found to keep: the whole file was written."));
    texts.backup = text(_("Backup: {file}."));
    texts.restarted = text(_("The board is starting its new firmware."));
    texts.notRestarted =
        text(_("To start the new firmware, press the board's EN/RST button, or switch the laser "
               "off and on again."));
    texts.erased = text(_("Flash erased: the board starts again once firmware is written to it."));
    return texts;
}

wxString translatedImageRefusal(const BootImageFinding& finding) {
    using Reason = BootImageFinding::Reason;
    const wxString file = wxString::FromUTF8(finding.file);
    const wxString detail = wxString::FromUTF8(finding.detail);
    const wxString address = wxString::FromUTF8(finding.address);
    wxString why;
    switch (finding.reason) {
        case Reason::OtherChip:
            why = wxString::Format(_("%s is firmware for the %s, not for the ESP32 (its image at "
                                     "%s says so): choose the firmware built for the ESP32."),
                                   file, detail, address);
            break;
        case Reason::ApplicationAtZero:
            why = wxString::Format(
                _("%s is an application image alone, which belongs at 0x10000: written here it "
                  "would overwrite the bootloader. Choose the full firmware image."),
                file);
            break;
        case Reason::BootloaderAtZero:
            why = wxString::Format(
                _("%s is a bootloader image alone, which belongs at 0x1000: written here the "
                  "board would no longer start. Choose the full firmware image."),
                file);
            break;
        case Reason::ApplicationAtBootloader:
            why = wxString::Format(
                _("%s places an application image where the bootloader belongs (0x1000): the "
                  "board would no longer start. Choose the full firmware image."),
                file);
            break;
        case Reason::DamagedBootloader:
        case Reason::DamagedPartitionTable:
        case Reason::DamagedApplication:
        case Reason::MissingBootloader:
            why =
                wxString::Format(_("%s is damaged or was not downloaded completely (%s). "
                                   "Download the firmware again."),
                                 file, detail.empty() ? wxString::FromUTF8(finding.text) : detail);
            break;
        case Reason::Archive:
            why = wxString::Format(
                _("%s is a %s archive, not firmware: unpack it and choose the firmware image "
                  "inside."),
                file, detail);
            break;
        case Reason::Picture:
            why = wxString::Format(_("%s is a %s picture, not firmware."), file, detail);
            break;
        case Reason::Text:
            why = wxString::Format(_("%s is a text file (a G-code job?), not firmware."), file);
            break;
        case Reason::TooSmall:
            why = wxString::Format(
                _("%s is only %s bytes: too small for ESP32 firmware, which starts with its "
                  "bootloader at 0x1000."),
                file, detail);
            break;
        case Reason::Empty:
            why = wxString::Format(_("%s is empty."), file);
            break;
        case Reason::NoFirmware:
            why =
                wxString::Format(_("%s holds no ESP32 firmware (no boot image at 0x1000)."), file);
            break;
        case Reason::Unreadable:
            why = wxString::Format(_("%s cannot be read: %s"), file, detail);
            break;
        case Reason::None:
            why = wxString::FromUTF8(finding.text);
            break;
    }
    return why + "\n" +
           _("Nothing was read from the board or written to it. Choose the ESP32 firmware image "
             "(.bin or .hex), a backup made by this program, or a merged image.");
}

wxString translatedStartRefusal(const StartCheck& check) {
    switch (check.refusal) {
        case StartCheck::Refusal::None:
            break;
        case StartCheck::Refusal::NoFile:
            return _(
                "Choose the firmware image first: press \"...\" or drop a .bin or .hex file "
                "on the window.");
        case StartCheck::Refusal::NotFirmware:
            return translatedImageRefusal(check.finding);
        case StartCheck::Refusal::NoPort:
            return serial::serialPortList().empty() ? serial::noPortHintText()
                                                    : _("Choose the board's port (COM) first.");
    }
    return wxEmptyString;
}

}  // namespace vexlo::flashing
