// The settings file flows of SettingsSession: export and import.
#include <algorithm>
#include <set>

#include "app/app_paths.h"
#include "params/settings_file.h"
#include "params/settings_selection.h"
#include "params/settings_session.h"

namespace vexlo::params {

namespace {

using Kind = SettingsNotice::Kind;

SettingsNotice noticeOf(Kind kind) {
    SettingsNotice notice;
    notice.kind = kind;
    return notice;
}

}  // namespace

bool SettingsSession::mayExport() {
    // Only values that came from the board or from the user: an unknown value is no backup.
    if (settingsToExport(configdt_, cells_, board()).settings.empty()) {
        tell(Kind::NothingToExport);
        return false;
    }
    return true;
}

void SettingsSession::exportTo(const std::filesystem::path& file) {
    const SettingsSelection chosen = settingsToExport(configdt_, cells_, board());
    std::vector<SettingsFileLine> lines;
    for (const SettingAssignment& setting : chosen.settings)
        lines.push_back(
            fileLine(static_cast<std::size_t>(configdt_.indexOf(setting.key)), setting.value));
    SettingsFileResult written =
        writeSettingsFile(file, formatSettingsFile(lines, platformLineEnd()));
    if (written.error != SettingsFileError::None) {
        SettingsNotice notice = noticeOf(Kind::FileFailed);
        notice.path = app::pathToUtf8(file);
        notice.fileError = written.error;
        notice.detail = written.detail;
        notice.writingFile = true;
        tell(notice);
        return;
    }
    SettingsNotice notice = noticeOf(Kind::Exported);
    notice.path = app::pathToUtf8(file);
    notice.count = chosen.settings.size();
    notice.keys = chosen.notOnBoard;
    notice.unknown = chosen.unknown;
    tell(notice);
}

void SettingsSession::importFrom(const std::filesystem::path& file) {
    const std::string path = app::pathToUtf8(file);
    SettingsFileResult read = readSettingsFile(file);
    if (read.error != SettingsFileError::None) {
        SettingsNotice notice = noticeOf(Kind::FileFailed);
        notice.path = path;
        notice.fileError = read.error;
        notice.detail = read.detail;
        tell(notice);
        return;
    }
    SettingsImport imported = parseSettingsFile(read.text, configdt_);
    // Settings the board does not have are not taken: they could be neither written nor shown.
    std::vector<std::string> notOnBoard;
    std::erase_if(imported.settings, [&](const SettingAssignment& setting) {
        if (!isAbsent(static_cast<std::size_t>(configdt_.indexOf(setting.key))))
            return false;
        if (std::find(notOnBoard.begin(), notOnBoard.end(), setting.key) == notOnBoard.end())
            notOnBoard.push_back(setting.key);
        return true;
    });
    if (imported.settings.empty()) {
        SettingsNotice notice = noticeOf(Kind::ImportedNothing);
        notice.path = path;
        notice.keys = notOnBoard;
        tell(notice);
        return;
    }
    for (SettingAssignment& setting : imported.settings)
        setting.value = codec_.fromFile(setting.value);
    configdt_.apply(imported.settings);
    // Values their rows do not allow are marked now, not only refused by the next write.
    SettingsNotice notice = noticeOf(Kind::Imported);
    std::set<std::size_t> rows;
    for (const SettingAssignment& setting : imported.settings) {
        const auto row = static_cast<std::size_t>(configdt_.indexOf(setting.key));
        if (!rows.insert(row).second)
            continue;
        if (checkValue(configdt_[row], configdt_[row].value) != ValueCheck::Ok) {
            notice.refused.push_back(row);
            importFlagged_.insert(row);
        }
    }
    showCatalogue();
    importedRows_.insert(rows.begin(), rows.end());
    notice.path = path;
    notice.count = rows.size();
    notice.keys = std::move(notOnBoard);
    notice.unknown = std::move(imported.unknownKeys);
    notice.lines = imported.linesWithoutSetting;
    tell(notice);
}

}  // namespace vexlo::params
