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

/// @brief The stored interface language, "en" or "zh_CN", after the rule's rules. The language
/// file in the resource folder is read first; without one, the one in the user's configuration
/// folder (when given) is read. An empty resource folder stands for an installed program, which
/// keeps its language file in the user's folder only. A missing file is created as storeLanguage
/// does. Never fails: a language file that cannot be created or read leaves the answer it could
/// find ("en" when none).
std::string getLanguage(LanguageRule rule, const std::filesystem::path& resourceFolder,
                        const std::filesystem::path& workingFolder,
                        const std::filesystem::path& userConfigFolder = {});

/// @brief getLanguage on the process's folders.
std::string getLanguage(LanguageRule rule);

/// @brief Writes the code as the whole language file, without a line end: into the resource
/// folder, or, when that folder cannot be written or is empty (an installed program), into the
/// user's configuration folder (when given), creating it. False when the code was not stored, also
/// when a language file in the resource folder, which is read first, cannot be rewritten.
bool storeLanguage(const std::filesystem::path& resourceFolder, const std::string& code,
                   const std::filesystem::path& userConfigFolder = {});

/// @brief storeLanguage on the process's folders.
bool storeLanguage(const std::string& code);

}  // namespace vexlo::app
