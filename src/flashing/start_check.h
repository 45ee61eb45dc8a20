#pragma once

#include "esp32/boot_image_check.h"
#include "flashing/flash_config.h"

namespace vexlo::flashing {

/// @brief Why Start or Erase of the single-port window starts no job.
struct StartCheck {
    enum class Refusal {
        None,         ///< the job may start
        NoFile,       ///< Start with no image chosen
        NotFirmware,  ///< the image holds no ESP32 firmware where it is written: `finding` says why
        NoPort,       ///< no port chosen (none listed, most likely)
    };
    Refusal refusal = Refusal::None;
    BootImageFinding finding;
};

/// @brief Checks a job before anything is read from the board or written to it: a flash job
/// needs an image that the boot image check finds sound and that holds ESP32 firmware (a
/// bootloader at 0x1000, or an application at 0x10000 from an Intel HEX file), and every job
/// needs a port.
StartCheck checkStart(const FlashConfig& config);

}  // namespace vexlo::flashing
