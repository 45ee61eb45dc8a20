#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "gcode/byte_file.h"

namespace vexlo::gcode {

/// @brief What tells one state of a file from another: which file it is, its size and the times
/// of its last change. Any write to the file changes its change time (or, where the system keeps
/// none, its modification time).
struct FileSnapshot {
    std::uint64_t device = 0;
    std::uint64_t identity = 0;  ///< inode, or the file index on Windows
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileSnapshot&) const = default;
};

/// @brief The state of an open file; nothing when the system cannot tell it.
std::optional<FileSnapshot> snapshotOf(ByteFile& file);
/// @brief The state of the file a path names now; nothing when there is none.
std::optional<FileSnapshot> snapshotOf(const std::filesystem::path& path);

/// @brief Waits (briefly) until the system's clock for file times has passed the snapshot's, so
/// that a write from now on cannot leave the file's times as they are.
void waitPastChangeTime(const FileSnapshot& snapshot);

}  // namespace vexlo::gcode
