#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "params/setting_assignment.h"
#include "params/settings_catalogue.h"

namespace vexlo::params {

/// @brief The default name offered when exporting.
inline constexpr const char* kSettingsFileName = "VexloConfig.nc";
/// @brief Files larger than this are refused on import (a settings file holds about 2 KB).
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

/// @brief One line of an exported settings file; all texts already in the file's encoding.
struct SettingsFileLine {
    std::string key;
    std::string value;
    std::string label;
};

/// @brief The lines of a settings file: key, "=", value, " (", label, ")" and the line end each.
std::string formatSettingsFile(const std::vector<SettingsFileLine>& lines,
                               std::string_view lineEnd);

/// @brief The platform's text line end: CR LF on Windows, LF elsewhere.
std::string_view platformLineEnd();

/// @brief What an imported settings file holds.
struct SettingsImport {
    std::vector<SettingAssignment> settings;  ///< lines whose key the catalogue has, in file order
    std::vector<std::string> unknownKeys;     ///< keys the catalogue lacks, each once
    std::size_t linesWithoutSetting = 0;      ///< non-blank lines with no "=" before any "("
};

/// @brief Reads the settings of a file's text.
///
/// A UTF-8 byte order mark at the start is skipped. CR, LF and CR LF all end a line. Every space of
/// a line is removed; the part before the first
/// "(" carries the data (the label after it is for the reader); a line without "(" is taken
/// whole, as a saved board listing has it. The text before the first "=" is the key, the text
/// between the first and second "=" the value.
SettingsImport parseSettingsFile(std::string_view text, const SettingsCatalogue& catalogue);

/// @brief Why a settings file could not be read or written.
enum class SettingsFileError {
    None,
    CannotOpen,
    CannotRead,
    TooLarge,     ///< larger than the cap
    NotText,      ///< holds NUL or other control bytes: not a text file
    CannotWrite,  ///< a write or the close failed
};

/// @brief The outcome of reading or writing a settings file.
struct SettingsFileResult {
    SettingsFileError error = SettingsFileError::None;
    std::string detail;  ///< the system's reason, where it gave one
    std::string text;    ///< the content read
};

/// @brief Reads a whole file, refusing files over maxBytes and files that are not text.
SettingsFileResult readSettingsFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = kMaxSettingsFileBytes);

/// @brief Creates or overwrites the file with the text; checks the writes and the close.
SettingsFileResult writeSettingsFile(const std::filesystem::path& path, std::string_view text);

}  // namespace vexlo::params
