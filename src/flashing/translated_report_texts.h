#pragma once

#include "esp32/report_texts.h"

namespace vexlo::flashing {

/// @brief The chip tool's report texts in the interface language (GUI thread: made when a job
/// starts, then read by its worker).
ReportTexts translatedReportTexts();

}  // namespace vexlo::flashing
