#pragma once

namespace vexlo::flashing {

/// @brief Days since 1970-01-01 of a civil date (proleptic Gregorian), without the C library's
/// time zone.
long long daysFromCivil(long long year, unsigned month, unsigned day);

}  // namespace vexlo::flashing
