#include "flashing/job_summary.h"

#include "app/app_paths.h"

namespace vexlo::flashing {

namespace {

using Outcome = SettingsKeepDecision::Outcome;

std::string nameAndVersion(const AppDescription& app) {
    std::string text = app.projectName.empty() ? "?" : app.projectName;
    if (!app.version.empty())
        text += " " + app.version;
    return text;
}

std::string fileNameOf(const std::string& pathUtf8) {
    const std::string name = app::pathToUtf8(app::pathFromUtf8(pathUtf8).filename());
    return name.empty() ? pathUtf8 : name;
}

std::string firmwareLine(const FlashConfig& config, const WriteFacts& facts) {
    const SummaryTexts& texts = config.summaryTexts;
    if (!facts.fileFirmware)
        return fillIn(texts.writtenFile, {{"file", fileNameOf(config.firmware)}});
    const AppDescription& file = *facts.fileFirmware;
    if (!facts.boardFirmware)
        return fillIn(texts.written, {{"to", nameAndVersion(file)}});
    const AppDescription& board = *facts.boardFirmware;
    if (board.projectName != file.projectName) {
        return fillIn(texts.replacedOther,
                      {{"from", nameAndVersion(board)}, {"to", nameAndVersion(file)}});
    }
    auto version = [](const AppDescription& app) {
        return app.version.empty() ? "?" : app.version;
    };
    return fillIn(texts.updated,
                  {{"project", file.projectName}, {"from", version(board)}, {"to", version(file)}});
}

std::string settingsLine(const FlashConfig& config, const WriteFacts& facts) {
    const SummaryTexts& texts = config.summaryTexts;
    if (!facts.settingsDecided)
        return {};
    switch (facts.settings) {
        case Outcome::Kept:
            return facts.keptUnchanged ? texts.settingsKept : std::string();
        case Outcome::Untouched:
            return texts.settingsUntouched;
        case Outcome::Replaced:
            return texts.settingsReplaced;
        case Outcome::NotFound:
            return texts.settingsNotFound;
        case Outcome::NoSettings:
        case Outcome::Silent:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::string> jobSummary(const FlashConfig& config, const WriteFacts& facts) {
    const SummaryTexts& texts = config.summaryTexts;
    if (jobKind(config) == FlashJobKind::Erase)
        return {texts.erased};
    if (jobKind(config) != FlashJobKind::Flash)
        return {};
    std::vector<std::string> lines{firmwareLine(config, facts)};
    if (std::string settings = settingsLine(config, facts); !settings.empty())
        lines.push_back(std::move(settings));
    if (!facts.backupFile.empty())
        lines.push_back(fillIn(texts.backup, {{"file", facts.backupFile}}));
    lines.push_back(facts.restarted ? texts.restarted : texts.notRestarted);
    return lines;
}

}  // namespace vexlo::flashing
