#pragma once

#include <filesystem>

namespace vexlo::gcode {

/// @brief The place of one window's working copy: in the user's temporary folder, under a name
/// no other window or process uses. The file is removed on remove() and on destruction.
class WorkingCopyFile {
  public:
    WorkingCopyFile();
    ~WorkingCopyFile();
    WorkingCopyFile(const WorkingCopyFile&) = delete;
    WorkingCopyFile& operator=(const WorkingCopyFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// @brief Removes the file if there is one.
    void remove() const;

  private:
    std::filesystem::path path_;
};

}  // namespace vexlo::gcode
