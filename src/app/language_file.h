#pragma once

#include <filesystem>
#include <string>

namespace vexlo::app {

inline constexpr const char* kLanguageEnglish = "en";
inline constexpr const char* kLanguageChinese = "zh_CN";

/// @brief Which of the three language rules a window follows.
enum class LanguageRule {
    Common,      ///< missing file: created with "en"
    Launcher,    ///< missing file: seeded once from the older "l.ini" in the working directory
    Production,  ///< always "zh_CN"; the file is never touched
};

/// @brief The stored interface language, "en" or "zh_CN", after the rule's rules. Never fails:
/// a language file that cannot be created or read leaves the answer it could find ("en" when none).
std::string getLanguage(LanguageRule rule, const std::filesystem::path& resourceFolder,
                        const std::filesystem::path& workingFolder);

/// @brief getLanguage on the process's folders.
std::string getLanguage(LanguageRule rule);

/// @brief Writes the code as the whole language file, without a line end; false when the file
/// could not be written.
bool storeLanguage(const std::filesystem::path& resourceFolder, const std::string& code);

}  // namespace vexlo::app
