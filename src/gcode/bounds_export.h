#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gcode/file_snapshot.h"

namespace vexlo::gcode {

/// @brief How an export ended; error holds the system's reason on failure.
struct ExportResult {
    enum class Outcome {
        Saved,
        OutputIsBody,    ///< the output would overwrite the file being copied
        OutputFailed,    ///< the output could not be created or written
        BodyUnreadable,  ///< the file being copied could not be read
        BodyChanged,     ///< the file being copied is not in the state it was scanned in
    };
    Outcome outcome = Outcome::Saved;
    std::string error;
    bool ok() const { return outcome == Outcome::Saved; }
};

/// @brief What is known of the body of an annotated copy from its scan.
struct BodyFacts {
    std::uint64_t lines = 0;                  ///< its lines, for the progress figures; 0: none
    const FileSnapshot* asScanned = nullptr;  ///< the state it was scanned in, when it must be so
    bool lineEndsKept = false;                ///< all its line ends are the platform's already
};

/// @brief Called at lines 0, 10000, 20000, ... of the copied body with the line number and the
/// number of lines.
using ExportProgress = std::function<void(std::uint64_t line, std::uint64_t lineCount)>;

/// @brief Writes the annotated copy: the bounds line (given with its line end), then every line
/// of body with the platform's line end (a last line without one stays without). With no body,
/// the output holds the bounds line alone. Every write and the close are checked; an output that
/// could not be written completely is removed. The output must not be the body itself.
///
/// Progress is reported when the body's number of lines is given. When the state the body was
/// scanned in is given, a body in any other state before or after the copy (changed since, or
/// while copied) gives BodyChanged, and the output is removed. A body whose line ends are kept
/// is copied inside the system where it can, without being read here.
ExportResult writeAnnotated(std::string_view boundsLine, const std::filesystem::path* body,
                            const std::filesystem::path& output,
                            const ExportProgress& progress = {}, BodyFacts facts = {});

/// @brief The export of the window: the body is the working copy, but only while something still
/// exists at the source path; otherwise the output holds the bounds line alone. An output that is
/// the working copy itself is refused.
ExportResult exportWithBounds(std::string_view boundsLine, const std::filesystem::path& source,
                              const std::filesystem::path& workingCopy,
                              const std::filesystem::path& output,
                              const ExportProgress& progress = {}, std::uint64_t bodyLines = 0);

}  // namespace vexlo::gcode
