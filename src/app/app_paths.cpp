#include "app/app_paths.h"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <cwchar>
#endif

namespace vexlo::app {

namespace fs = std::filesystem;

namespace {

AppPaths& processPaths() {
    static AppPaths paths;
    return paths;
}

fs::path absoluteNormal(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

bool sameFolderName(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
#else
    return a == b;
#endif
}

}  // namespace

const AppPaths& appPaths() {
    return processPaths();
}

void setAppPaths(AppPaths paths) {
    processPaths() = std::move(paths);
}

fs::path resourceFolderBeside(const fs::path& programFile) {
    std::error_code error;
    fs::path absolute = fs::absolute(programFile, error);
    if (error)
        absolute = programFile;
    return absolute.parent_path() / "resources";
}

fs::path userConfigFolder() {
    constexpr const char* kFolderName = "vexlotool";
#if defined(_WIN32)
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData != nullptr && *appData != L'\0')
        return fs::path(appData) / kFolderName;
    return {};
#else
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg) / kFolderName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return fs::path(home) / ".config" / kFolderName;
    return {};
#endif
}

std::vector<fs::path> systemProgramFolders() {
#if defined(_WIN32)
    std::vector<fs::path> folders;
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const wchar_t* value = _wgetenv(name);
        if (value != nullptr && *value != L'\0')
            folders.emplace_back(value);
    }
    return folders;
#else
    return {"/usr", "/opt"};
#endif
}

bool isInstalledProgram(const fs::path& programFile, const std::vector<fs::path>& systemFolders) {
    const fs::path program = absoluteNormal(programFile);
    for (const fs::path& systemFolder : systemFolders) {
        if (systemFolder.empty() || !systemFolder.is_absolute())
            continue;
        const fs::path folder = absoluteNormal(systemFolder);
        auto inProgram = program.begin();
        bool inside = true;
        for (const fs::path& part : folder) {
            if (part.empty())  // the trailing separator of "/usr/"
                continue;
            if (inProgram == program.end() || !sameFolderName(part, *inProgram)) {
                inside = false;
                break;
            }
            ++inProgram;
        }
        if (inside && inProgram != program.end())
            return true;
    }
    return false;
}

std::optional<fs::path> getPathForResource(const fs::path& dir, const fs::path& subdir,
                                           const fs::path& name) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        throw NotADirectory(pathToUtf8(dir) + " is not a directory");
    }
    fs::path joined = (dir / subdir / name).lexically_normal();
    if (!fs::is_regular_file(joined, error))
        return std::nullopt;
    return joined;
}

std::optional<fs::path> getPath(const std::string& imageName) {
    return getPathForResource(appPaths().resourceBasePath, "images", pathFromUtf8(imageName));
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vexlo::app
