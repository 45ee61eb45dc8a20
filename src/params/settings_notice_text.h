#pragma once

#include <wx/string.h>

#include "params/settings_catalogue.h"
#include "params/settings_notice.h"
#include "params/value_check.h"

namespace vexlo::params {

/// @brief How the parameter window shows a notice: on its status line, in a message box, or
/// both (an empty text is not shown).
struct NoticeText {
    wxString status;
    wxString message;
};

/// @brief A session's notice in the interface language.
NoticeText noticeText(const SettingsNotice& notice, const SettingsCatalogue& catalogue);

/// @brief The message for an edited cell's refused value; empty when the check passed.
wxString cellCheckText(const SettingRow& row, ValueCheck check);

/// @brief What a row allows, as the marks' tooltips and the import report name it.
wxString allowedText(const SettingRow& row);

}  // namespace vexlo::params
