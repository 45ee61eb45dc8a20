#pragma once

#include <string>

#include "flashing/failure_advice.h"

namespace vexlo::flashing {

/// @brief A reason a production lane shows (the log's English words: a failed board, a run that
/// reached no board, a port the lane cannot use) as a translatable text. The reasons a lane
/// meets have a text of their own; only an unforeseen one is shown under a common text with the
/// English detail. "{detail}" stands for the part that stays as it was (names of fuses or of
/// the loader's commands).
FailureAdvice laneFailureText(const std::string& reason);

}  // namespace vexlo::flashing
