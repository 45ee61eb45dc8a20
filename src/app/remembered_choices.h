#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo::app {

/// @brief Choices the windows keep for their next opening (a file, a baud rate, a checkbox), as
/// `key=value` lines of one file that lives where the language file lives and by its rules: a
/// portable copy keeps it in its resource folder, an installed program (an empty resource folder
/// here) in the user's configuration folder.
///
/// Keys are short dotted names ("flash.baud"); values are UTF-8 text on one line. Reading never
/// fails (a missing or damaged file remembers nothing); a choice that cannot be stored is lost,
/// which only means the window opens with its defaults next time.
class RememberedChoices {
  public:
    RememberedChoices(std::filesystem::path resourceFolder, std::filesystem::path userConfigFolder);

    /// @brief The choices of the running program, on the process's folders.
    static RememberedChoices forThisProgram();

    /// @brief The value stored for the key, or nothing.
    std::optional<std::string> get(const std::string& key) const;
    /// @brief A yes/no choice: "1" is yes, "0" is no, anything else (or nothing) the fallback.
    bool flag(const std::string& key, bool fallback) const;

    /// @brief Stores the value for the key, keeping every other key. False when it was not
    /// stored: a key or value with a line end (or a key with '='), or no place could be written.
    bool set(const std::string& key, const std::string& value) const;
    bool setFlag(const std::string& key, bool value) const;

    /// @brief The file read first (the resource folder's when there is one).
    std::filesystem::path file() const;

  private:
    std::filesystem::path resourceFolder_;
    std::filesystem::path userConfigFolder_;
};

}  // namespace vexlo::app
