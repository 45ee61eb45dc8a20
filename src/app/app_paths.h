#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo::app {

/// @brief The two process-wide folders, fixed at start.
struct AppPaths {
    std::filesystem::path basePath;          ///< working directory at start (absolute)
    std::filesystem::path resourceBasePath;  ///< icons, images, locale, language file
    std::filesystem::path userConfigPath{};  ///< keeps the language when resources are read-only
    bool installed = false;  ///< an installed program keeps the language in userConfigPath only
};

/// @brief The process's folders; set once at start (tests set their own).
const AppPaths& appPaths();
void setAppPaths(AppPaths paths);

/// @brief The resource folder that belongs to a program file: "resources" beside it.
std::filesystem::path resourceFolderBeside(const std::filesystem::path& programFile);

/// @brief The user's own configuration folder for this program: %APPDATA%\\vexlotool on
/// Windows, $XDG_CONFIG_HOME/vexlotool (or ~/.config/vexlotool) elsewhere; empty when the
/// environment names no such place.
std::filesystem::path userConfigFolder();

/// @brief The folders that installed programs live in, whose files belong to the system or its
/// administrator: /usr and /opt; on Windows the Program Files folders the environment names.
std::vector<std::filesystem::path> systemProgramFolders();

/// @brief Whether a program file is an installed program (it lies inside one of the system
/// folders) rather than a portable copy (an unpacked zip, a build folder). A relative path counts
/// from the working directory; the comparison is by whole folder names (on Windows, in any case).
bool isInstalledProgram(const std::filesystem::path& programFile,
                        const std::vector<std::filesystem::path>& systemFolders);

/// @brief A resource lookup on a folder that does not exist: "<folder> is not a directory".
class NotADirectory : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// @brief The normalised path of an existing regular file dir/subdir/name, or nothing;
/// throws NotADirectory when dir is no directory.
std::optional<std::filesystem::path> getPathForResource(const std::filesystem::path& dir,
                                                        const std::filesystem::path& subdir,
                                                        const std::filesystem::path& name);

/// @brief An image of the resource folder's "images" folder, or nothing.
std::optional<std::filesystem::path> getPath(const std::string& imageName);

/// @brief A path from UTF-8 text, and back (native wide paths on Windows).
std::filesystem::path pathFromUtf8(const std::string& text);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace vexlo::app
