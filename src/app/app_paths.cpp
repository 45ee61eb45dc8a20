#include "app/app_paths.h"

#include <cstdlib>
#include <system_error>

namespace vexlo::app {

namespace fs = std::filesystem;

namespace {

AppPaths& processPaths() {
    static AppPaths paths;
    return paths;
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
