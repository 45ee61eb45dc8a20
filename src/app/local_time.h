#pragma once

#include <ctime>

namespace vexlo::app {

/// @brief The calendar parts of a moment in the local time zone (thread-safe on every platform).
std::tm localTimeParts(std::time_t moment);

}  // namespace vexlo::app
