// Settings files as users pass them around: what an import takes, exported and imported again,
// gives the same settings.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "params/settings_catalogue.h"
#include "params/settings_file.h"

using namespace vexlo::params;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SettingsCatalogue catalogue;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SettingsImport imported = parseSettingsFile(text, catalogue);

    std::vector<SettingsFileLine> lines;
    for (const SettingAssignment& setting : imported.settings) {
        const SettingRow* row = catalogue.find(setting.key);
        FUZZ_CHECK(row != nullptr, "only catalogue keys are taken");
        lines.push_back({setting.key, setting.value, row->label});
    }
    for (std::string_view lineEnd : {"\n", "\r\n"}) {
        const SettingsImport again =
            parseSettingsFile(formatSettingsFile(lines, lineEnd), catalogue);
        FUZZ_CHECK(again.settings == imported.settings, "export then import gives the same values");
        FUZZ_CHECK(again.unknownKeys.empty() && again.linesWithoutSetting == 0,
                   "an export holds settings only");
    }
    return 0;
}
