#include "app/language_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "app/app_paths.h"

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

}  // namespace

std::string getLanguage(LanguageRule rule, const fs::path& resourceFolder,
                        const fs::path& workingFolder) {
    if (rule == LanguageRule::Production)
        return kLanguageChinese;

    fs::path file = resourceFolder / kLanguageFileName;
    std::error_code error;
    if (!fs::exists(file, error)) {
        std::string answer = rule == LanguageRule::Launcher ? languageFromOlderFile(workingFolder)
                                                            : std::string(kLanguageEnglish);
        storeLanguage(resourceFolder, answer);
        return answer;
    }
    std::optional<std::string> content = readWhole(file);
    return content && *content == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
}

std::string getLanguage(LanguageRule rule) {
    return getLanguage(rule, appPaths().resourceBasePath, appPaths().basePath);
}

bool storeLanguage(const fs::path& resourceFolder, const std::string& code) {
    std::ofstream out(resourceFolder / kLanguageFileName, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << code;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace vexlo::app
