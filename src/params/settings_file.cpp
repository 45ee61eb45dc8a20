#include "params/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "params/line_buffer.h"

namespace vexlo::params {

namespace {

std::FILE* openFile(const std::filesystem::path& path, bool forWriting) {
#ifdef _WIN32
    return _wfopen(path.c_str(), forWriting ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), forWriting ? "wb" : "rb");
#endif
}

SettingsFileResult failure(SettingsFileError error, int errorNumber) {
    SettingsFileResult result;
    result.error = error;
    if (errorNumber != 0)
        result.detail = std::strerror(errorNumber);
    return result;
}

bool isTextByte(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string formatSettingsFile(const std::vector<SettingsFileLine>& lines,
                               std::string_view lineEnd) {
    std::string text;
    for (const SettingsFileLine& line : lines) {
        text += line.key;
        text += '=';
        text += line.value;
        text += " (";
        text += line.label;
        text += ')';
        text += lineEnd;
    }
    return text;
}

std::string_view platformLineEnd() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

SettingsImport parseSettingsFile(std::string_view text, const SettingsCatalogue& catalogue) {
    SettingsImport result;
    // Editors on Windows put a byte order mark before the first key of a UTF-8 file.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    for (std::string line : splitLines(text)) {
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        if (line.empty())
            continue;
        std::string_view data = std::string_view(line).substr(0, line.find('('));
        std::size_t equals = data.find('=');
        if (equals == std::string_view::npos) {
            ++result.linesWithoutSetting;
            continue;
        }
        std::string key(data.substr(0, equals));
        std::string_view value = data.substr(equals + 1);
        value = value.substr(0, value.find('='));
        if (catalogue.find(key) != nullptr) {
            result.settings.push_back({std::move(key), std::string(value)});
        } else if (std::find(result.unknownKeys.begin(), result.unknownKeys.end(), key) ==
                   result.unknownKeys.end()) {
            result.unknownKeys.push_back(std::move(key));
        }
    }
    return result;
}

SettingsFileResult readSettingsFile(const std::filesystem::path& path, std::size_t maxBytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, false), &std::fclose);
    if (!file)
        return failure(SettingsFileError::CannotOpen, errno);

    SettingsFileResult result;
    char buffer[16384];
    while (true) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        result.text.append(buffer, got);
        if (result.text.size() > maxBytes)
            return failure(SettingsFileError::TooLarge, 0);
        if (got < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        return failure(SettingsFileError::CannotRead, errno);
    if (!std::all_of(result.text.begin(), result.text.end(),
                     [](char c) { return isTextByte(static_cast<unsigned char>(c)); })) {
        return failure(SettingsFileError::NotText, 0);
    }
    return result;
}

SettingsFileResult writeSettingsFile(const std::filesystem::path& path, std::string_view text) {
    std::FILE* file = openFile(path, true);
    if (file == nullptr)
        return failure(SettingsFileError::CannotOpen, errno);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int writeError = written ? 0 : errno;
    written = std::fflush(file) == 0 && written;
    if (writeError == 0 && !written)
        writeError = errno;
    bool closed = std::fclose(file) == 0;
    if (writeError == 0 && !closed)
        writeError = errno;
    if (!written || !closed)
        return failure(SettingsFileError::CannotWrite, writeError);
    return {};
}

}  // namespace vexlo::params
