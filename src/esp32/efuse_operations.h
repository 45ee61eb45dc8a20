#pragma once

#include "esp32/esp32_chip.h"
#include "esp32/report_texts.h"
#include "esp32/tool_arguments.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief Sets the flash voltage regulator by burning the XPD_SDIO eFuses of block 0, and no
/// other bit: reports "Nothing to burn" when they are set already, burns only the missing ones
/// (which also completes an interrupted burn), reads them back and reports "Burn Successful"
/// only when every one reads as set. A setting the burned fuses rule out, or write-protected
/// fuses, is a FatalError before anything is burned.
///
/// It first reads the MTDI strap and the flash's JEDEC ID and says both; before 3.3 V is burned
/// it refuses (a FatalError worded by `texts`) a chip whose eFuses fix 1.8 V or whose flash is of a
/// 1.8 V family, unless `force` is given.
void setFlashVoltage(Esp32Chip& chip, FlashVoltage voltage, int crystalMhz, bool force,
                     const ReportTexts& texts, const ToolOutput& output);

}  // namespace vexlo::flashing
