#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "gcode/bounds_box.h"
#include "gcode/file_snapshot.h"
#include "gcode/job_path.h"

namespace vexlo::gcode {

/// @brief The end of the working copy's name.
inline constexpr const char* kWorkingCopyName = "tempfile.gcode";

/// @brief Progress is reported at every line whose number (from 0) is a multiple of this.
inline constexpr std::uint64_t kProgressStep = 10000;

/// @brief How a scan cuts a file into pieces that threads track at once.
struct ScanSplit {
    std::uint64_t piecesFrom = std::uint64_t{4} << 20;  ///< smaller files are one piece
    std::uint64_t pieceSize = std::uint64_t{1} << 20;
};

/// @brief Whether a scan keeps the moves of the job for a drawing (ScanResult::path).
enum class JobPicture : bool { Drawn, Skipped };

/// @brief How a scan ended.
enum class ScanOutcome {
    BoundsBuilt,          ///< the bounds line was built (and the working copy filled)
    AlreadyHasBounds,     ///< one of the first ten lines mentions "bounds"; nothing copied
    SourceMissing,        ///< nothing exists at the source path
    SourceUnreadable,     ///< the source is a folder or could not be opened or read
    SourceChanged,        ///< the source was cut short, grown or rewritten while it was read
    SourceIsWorkingCopy,  ///< the source is the working copy itself (left untouched)
    WorkingCopyFailed,    ///< the working copy could not be created or written
    Stopped,              ///< stopped on request
};

/// @brief What a scan found.
struct ScanResult {
    ScanOutcome outcome = ScanOutcome::Stopped;
    std::string boundsLine;   ///< BoundsBuilt: the file form, with the platform's line end
    std::string displayText;  ///< BoundsBuilt: the display form, without a line end
    std::string
        foundLine;      ///< AlreadyHasBounds: that line as read, ending in "\n" if it had an end
    std::string error;  ///< the failures: the system's reason
    std::uint64_t lineCount = 0;
    FileSnapshot source;        ///< BoundsBuilt: the state of the source that was scanned
    bool lineEndsKept = false;  ///< BoundsBuilt: every line end is the platform's already
    BoundsBox box;              ///< BoundsBuilt: the extremes of the bounds line
    JobPath path;  ///< BoundsBuilt: the moves of the job, reduced for drawing (empty if Skipped)
};

/// @brief Called at lines 0, 10000, 20000, ... with the line number and the number of lines.
using ScanProgress = std::function<void(std::uint64_t line, std::uint64_t lineCount)>;

/// @brief Scans a G-code file for its bounds.
///
/// Looks for "bounds" (any case) in the first ten lines and, if it is not there, tracks the
/// bounds of every line while it fills the working copy (when one is given) with every line,
/// each ended by the platform's line end; the bytes of the lines are never converted. A scan
/// that builds no bounds line leaves the working copy empty.
///
/// A thread of its own counts the lines for the progress figures and makes the working copy. A
/// large file is cut into pieces at line starts, which this thread and helpers take one after the
/// other as they become free, and the pieces' results are joined in order. Progress of a piece is
/// reported once the pieces before it are done.
///
/// A source that changes while it is read (cut short, grown, rewritten or replaced) ends the
/// scan with SourceChanged: the state it was in when the scan began must be the state it is in
/// when the scan ends, and every byte of it must have been read.
ScanResult scanBounds(const std::filesystem::path& source, const std::filesystem::path* workingCopy,
                      const ScanProgress& progress = {}, std::stop_token stop = {},
                      ScanSplit split = {}, JobPicture picture = JobPicture::Drawn);

/// @brief Whether a line counts as a bounds line: its lower-cased text contains "bounds".
bool mentionsBounds(std::string_view line);

}  // namespace vexlo::gcode
