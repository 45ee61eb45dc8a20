#pragma once

#include <filesystem>
#include <string>

namespace vexlo::app {

/// @brief Makes the message catalog of the language ("en" or "zh_CN") the active translation,
/// looked up under the resource folder's "locale" folder. A missing catalog is not reported:
/// texts then show as they stand. Needs no system locale (so no locale warning can appear).
void activateCatalog(const std::string& language);
void activateCatalog(const std::string& language, const std::filesystem::path& resourceFolder);

}  // namespace vexlo::app
