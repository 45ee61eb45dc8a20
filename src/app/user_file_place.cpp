#include "app/user_file_place.h"

#include <system_error>

namespace vexlo::app {

namespace fs = std::filesystem;

std::optional<fs::path> UserFilePlace::existing(const std::string& name) const {
    std::error_code error;
    if (!resourceFolder.empty() && fs::exists(resourceFolder / name, error))
        return resourceFolder / name;
    if (!userConfigFolder.empty() && fs::exists(userConfigFolder / name, error))
        return userConfigFolder / name;
    return std::nullopt;
}

bool UserFilePlace::store(const std::string& name,
                          const std::function<bool(const fs::path&)>& write) const {
    std::error_code error;
    if (!resourceFolder.empty()) {
        const fs::path inResources = resourceFolder / name;
        if (write(inResources))
            return true;
        // A file left in the resource folder would still be read first and hide the new one.
        if (fs::exists(inResources, error))
            return false;
    }
    if (userConfigFolder.empty())
        return false;
    fs::create_directories(userConfigFolder, error);
    return write(userConfigFolder / name);
}

}  // namespace vexlo::app
