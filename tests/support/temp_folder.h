#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo::testing {

/// @brief A fresh folder for one test, removed with its contents afterwards.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

/// @brief The device that answers every write with "no space left" (/dev/full), when this
/// system has it; tests use it as a full disk.
bool haveFullDevice();
inline constexpr const char* kFullDevice = "/dev/full";

/// @brief Writes the bytes as the whole file.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
/// @brief The whole file's bytes.
std::string readFile(const std::filesystem::path& file);

}  // namespace vexlo::testing
