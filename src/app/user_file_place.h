#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vexlo::app {

/// @brief Where a file of the user's own choices lives (the language, the windows' choices): in
/// the resource folder of a portable copy, read first; otherwise, or where that folder cannot be
/// written, in the user's configuration folder. An empty resource folder stands for an installed
/// program, which keeps such files in the user's folder only.
struct UserFilePlace {
    std::filesystem::path resourceFolder;
    std::filesystem::path userConfigFolder;

    /// @brief The existing file of that name to read, or nothing.
    std::optional<std::filesystem::path> existing(const std::string& name) const;

    /// @brief Writes the file through `write` (true when it wrote the whole file): into the
    /// resource folder, else into the user's folder, creating it. False when it was not stored,
    /// also when a file in the resource folder, which is read first, cannot be rewritten.
    bool store(const std::string& name,
               const std::function<bool(const std::filesystem::path&)>& write) const;
};

}  // namespace vexlo::app
