#pragma once

#include <wx/string.h>

#include "esp32/boot_image_check.h"
#include "esp32/report_texts.h"
#include "flashing/start_check.h"
#include "flashing/summary_texts.h"

namespace vexlo::flashing {

/// @brief The chip tool's report texts in the interface language (GUI thread: made when a job
/// starts, then read by its worker).
ReportTexts translatedReportTexts();

/// @brief The summary after a job in the interface language (made when the job starts).
SummaryTexts translatedSummaryTexts();

/// @brief Why the chosen file is not written, in the interface language.
wxString translatedImageRefusal(const BootImageFinding& finding);

/// @brief Why Start or Erase starts no job, in the interface language: the file to choose, the
/// file's refusal, or the help for an empty port list.
wxString translatedStartRefusal(const StartCheck& check);

}  // namespace vexlo::flashing
