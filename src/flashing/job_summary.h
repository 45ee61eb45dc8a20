#pragma once

#include <string>
#include <vector>

#include "esp32/write_facts.h"
#include "flashing/flash_config.h"
#include "flashing/summary_texts.h"

namespace vexlo::flashing {

/// @brief The lines that end a single-port job that succeeded: what was written over what, what
/// became of the board's settings, where the backup is, and whether the board is starting its new
/// firmware or how to start it; worded by the job's summary texts. A failed job ends with its
/// plain advice instead (FailureAdvice).
std::vector<std::string> jobSummary(const FlashConfig& config, const WriteFacts& facts);

}  // namespace vexlo::flashing
