#pragma once

#include <filesystem>
#include <string_view>

namespace vexlo::app {

/// @brief Writes the bytes as the whole file, beside it first and then renamed over it, so that
/// a write that fails leaves an existing file as it was; false when it failed.
bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vexlo::app
