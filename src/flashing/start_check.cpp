#include "flashing/start_check.h"

#include "app/app_paths.h"
#include "esp32/image_loading.h"

namespace vexlo::flashing {

StartCheck checkStart(const FlashConfig& config) {
    StartCheck check;
    if (jobKind(config) == FlashJobKind::Flash) {
        if (config.firmware.empty()) {
            check.refusal = StartCheck::Refusal::NoFile;
            return check;
        }
        // The window writes the file at 0x0, as its job's arguments do.
        check.finding = checkImageFile(0, config.firmware);
        if (check.finding.kind == BootImageFinding::Kind::Sound && !check.finding.holdsFirmware) {
            BootImageFinding& finding = check.finding;
            finding.kind = BootImageFinding::Kind::CannotBoot;
            finding.reason = BootImageFinding::Reason::NoFirmware;
            finding.file = app::pathToUtf8(app::pathFromUtf8(config.firmware).filename());
            finding.text = finding.file +
                           " holds no ESP32 firmware (no boot image at 0x1000, no application at "
                           "0x10000): choose the ESP32 firmware image (.bin or .hex).";
        }
        if (check.finding.kind != BootImageFinding::Kind::Sound) {
            check.refusal = StartCheck::Refusal::NotFirmware;
            return check;
        }
    }
    if (config.port.empty())
        check.refusal = StartCheck::Refusal::NoPort;
    return check;
}

}  // namespace vexlo::flashing
