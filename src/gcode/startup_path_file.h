#pragma once

#include <filesystem>
#include <string>

namespace vexlo::gcode {

/// @brief The start-up path file's name in the working directory.
inline constexpr const char* kStartupPathFileName = "jsonFile.json";

/// @brief What the start-up path file gave.
struct StartupPath {
    enum class Status { Absent, Found, Unusable };
    Status status = Status::Absent;
    std::string path;    ///< Found: the value of "prjPath" (UTF-8)
    std::string reason;  ///< Unusable: why, in English
};

/// @brief Reads the start-up path file: a JSON object whose string "prjPath" names a file. A
/// missing file is Absent; anything else that gives no usable string (not JSON, no such key, a
/// value that is no string or holds a NUL, a folder, an unreadable or oversized file) is Unusable.
StartupPath readStartupPath(const std::filesystem::path& file);

}  // namespace vexlo::gcode
