#include "flashing/update_choices.h"

#include "app/app_paths.h"
#include "params/settings_backup.h"

namespace vexlo::flashing {

UpdateChoices UpdateChoices::remembered(const app::RememberedChoices& choices) {
    UpdateChoices update;
    update.keepSettings = choices.flag(kKeepSettingsKey, update.keepSettings);
    update.backupFirst = choices.flag(kBackupFirstKey, update.backupFirst);
    update.restartWhenDone = choices.flag(kRestartWhenDoneKey, update.restartWhenDone);
    return update;
}

bool UpdateChoices::remember(const app::RememberedChoices& choices) const {
    const bool keep = choices.setFlag(kKeepSettingsKey, keepSettings);
    const bool restart = choices.setFlag(kRestartWhenDoneKey, restartWhenDone);
    return choices.setFlag(kBackupFirstKey, backupFirst) && keep && restart;
}

void UpdateChoices::applyTo(FlashConfig& config, const std::filesystem::path& documents) const {
    config.keepSettings = keepSettings;
    config.restartWhenDone = restartWhenDone;
    config.backupFolder =
        backupFirst ? app::pathToUtf8(documents / params::kBackupFolderName) : std::string();
}

}  // namespace vexlo::flashing
