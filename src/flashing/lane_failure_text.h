#pragma once

#include <string>

#include "flashing/failure_advice.h"

namespace vexlo::flashing {

/// @brief A production lane's failure reason (the log's English words) as a translatable text:
/// the reasons a lane meets often have a text of their own, the rest is shown under a common
/// one with the English detail. "{detail}" stands for the part that stays as it was.
FailureAdvice laneFailureText(const std::string& reason);

}  // namespace vexlo::flashing
