/*
 * Keeps small settings as text lines, read afresh for each query and rewritten as a whole for each
 * change, so no state is cached between calls. Reading uses the file that file() picks. Storing
 * merges the new value into what that file held and hands UserFilePlace a function that writes the
 * result to a given place.
 */
#include "app/remembered_choices.h"

#include <fstream>
#include <map>
#include <system_error>

#include "app/app_paths.h"
#include "app/user_file_place.h"

namespace vexlo::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChoicesFileName = "choices.txt";

using Choices = std::map<std::string, std::string>;

Choices readChoices(const fs::path& file) {
    Choices choices;
    try {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        // A file that did not open ends this loop at once, which leaves the map empty.
        while (std::getline(in, line)) {
            // Every carriage return before the line feed: a value holds no line end, so what is
            // read here is what a later write stores and reads back.
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos || equals == 0)
                continue;
            // Cut at the first '=', so "a=b=c" is key "a" with value "b=c"; a repeated key keeps
            // its last value.
            choices[line.substr(0, equals)] = line.substr(equals + 1);
        }
    } catch (const std::exception&) {  // e.g. a folder in the file's place
        choices.clear();
    }
    return choices;
}

// Written beside the file first, so that a failed write leaves the earlier choices intact.
bool writeChoices(const fs::path& file, const Choices& choices) {
    // The partial file, choices.txt.part, sits in the same folder, so the rename below stays
    // within one file system.
    fs::path partial = file;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& [key, value] : choices)
            out << key << '=' << value << '\n';
        // Closing flushes the buffered text, so a full disk shows in the stream's state before the
        // rename can replace the earlier file.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(partial, file, error);
    if (!error)
        return true;
    fs::remove(partial, error);
    return false;
}

bool holdsLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

RememberedChoices::RememberedChoices(fs::path resourceFolder, fs::path userConfigFolder)
    : resourceFolder_(std::move(resourceFolder)), userConfigFolder_(std::move(userConfigFolder)) {}

RememberedChoices RememberedChoices::forThisProgram() {
    const AppPaths& paths = appPaths();
    return RememberedChoices(paths.installed ? fs::path() : paths.resourceBasePath,
                             paths.userConfigPath);
}

fs::path RememberedChoices::file() const {
    if (std::optional<fs::path> existing =
            UserFilePlace{resourceFolder_, userConfigFolder_}.existing(kChoicesFileName)) {
        return *existing;
    }
    return resourceFolder_.empty() ? userConfigFolder_ / kChoicesFileName
                                   : resourceFolder_ / kChoicesFileName;
}

std::optional<std::string> RememberedChoices::get(const std::string& key) const {
    Choices choices = readChoices(file());
    auto found = choices.find(key);
    if (found == choices.end())
        return std::nullopt;
    return found->second;
}

bool RememberedChoices::flag(const std::string& key, bool fallback) const {
    std::optional<std::string> value = get(key);
    // An empty optional equals neither text, so a missing key ends at the fallback.
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return fallback;
}

bool RememberedChoices::set(const std::string& key, const std::string& value) const {
    // A key "a=b" with value "c" would be stored as "a=b=c" and read back under "a"; a '=' in the
    // value does no harm.
    if (key.empty() || key.find('=') != std::string::npos || holdsLineEnd(key) ||
        holdsLineEnd(value)) {
        return false;
    }
    // Starts from the stored choices because the write replaces the whole file.
    Choices choices = readChoices(file());
    choices[key] = value;
    return UserFilePlace{resourceFolder_, userConfigFolder_}.store(
        kChoicesFileName,
        [&choices](const fs::path& place) { return writeChoices(place, choices); });
}

bool RememberedChoices::setFlag(const std::string& key, bool value) const {
    return set(key, value ? "1" : "0");
}

}  // namespace vexlo::app
