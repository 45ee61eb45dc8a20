#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace vexlo::testing {

/// @brief Runs the GUI event loop until pred() holds or the timeout passes; answers pred().
bool pumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
/// @brief Runs the GUI event loop for a while.
void pumpFor(std::chrono::milliseconds duration);

/// @brief A private resource folder for one test (images, icons and catalogs of the build,
/// its own language file) and a private working folder, made the process's folders.
class TempAppFolders {
public:
    explicit TempAppFolders(const char* language = "en");
    ~TempAppFolders();
    const std::filesystem::path& resources() const { return resources_; }
    const std::filesystem::path& work() const { return work_; }

private:
    std::filesystem::path root_, resources_, work_, previousCwd_;
};

/// @brief The built resource folder beside the test programs.
std::filesystem::path builtResourceFolder();

}  // namespace vexlo::testing
