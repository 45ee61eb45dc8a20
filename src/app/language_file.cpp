#include "app/language_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "app/app_paths.h"
#include "app/user_file_place.h"

namespace vexlo::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLanguageFileName = "l.l";
constexpr const char* kOlderLanguageFileName = "l.ini";

std::optional<std::string> readWhole(const fs::path& file) {
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        return content;
    } catch (const std::exception&) {  // e.g. a folder in the file's place
        return std::nullopt;
    }
}

std::string languageFromOlderFile(const fs::path& workingFolder) {
    std::error_code error;
    fs::path older = workingFolder / kOlderLanguageFileName;
    if (!fs::exists(older, error))
        return kLanguageEnglish;
    std::optional<std::string> content = readWhole(older);
    if (!content)
        return kLanguageEnglish;
    return content->find("en") != std::string::npos ? kLanguageEnglish : kLanguageChinese;
}

bool writeWhole(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << content;
    out.close();
    return static_cast<bool>(out);
}

// The resource folder as the language file sees it: none for an installed program.
fs::path resourceFolderForLanguage(const AppPaths& paths) {
    return paths.installed ? fs::path() : paths.resourceBasePath;
}

}  // namespace

std::string getLanguage(LanguageRule rule, const fs::path& resourceFolder,
                        const fs::path& workingFolder, const fs::path& userConfigFolder) {
    if (rule == LanguageRule::Production)
        return kLanguageChinese;

    std::optional<fs::path> file =
        UserFilePlace{resourceFolder, userConfigFolder}.existing(kLanguageFileName);
    if (!file) {
        std::string answer = rule == LanguageRule::Launcher ? languageFromOlderFile(workingFolder)
                                                            : std::string(kLanguageEnglish);
        storeLanguage(resourceFolder, answer, userConfigFolder);
        return answer;
    }
    std::optional<std::string> content = readWhole(*file);
    return content && *content == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
}

std::string getLanguage(LanguageRule rule) {
    const AppPaths& paths = appPaths();
    return getLanguage(rule, resourceFolderForLanguage(paths), paths.basePath,
                       paths.userConfigPath);
}

bool storeLanguage(const fs::path& resourceFolder, const std::string& code,
                   const fs::path& userConfigFolder) {
    return UserFilePlace{resourceFolder, userConfigFolder}.store(
        kLanguageFileName, [&code](const fs::path& file) { return writeWhole(file, code); });
}

bool storeLanguage(const std::string& code) {
    const AppPaths& paths = appPaths();
    return storeLanguage(resourceFolderForLanguage(paths), code, paths.userConfigPath);
}

}  // namespace vexlo::app
