#include "flashing/production_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/app_paths.h"
#include "app/local_time.h"
#include "esp32/md5.h"

namespace vexlo::flashing {

namespace {

std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const std::tm parts = app::localTimeParts(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

std::string productionLogHeader() {
    return "date,lane,port,mac,efuse,image,image_md5,result,seconds\n";
}

std::string productionLogLine(const ProductionLogEntry& entry) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", entry.seconds);
    std::string line = localTime(entry.ended);
    for (const std::string& field :
         {std::to_string(entry.lane), entry.port, entry.mac, entry.efuse, entry.image,
          entry.imageMd5, entry.result, std::string(seconds)}) {
        line += ',';
        line += csvField(field);
    }
    return line + '\n';
}

std::filesystem::path productionLogPath(const std::filesystem::path& folder) {
    return folder / "vexlo-production-log.csv";
}

std::optional<std::string> fileMd5(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Md5 md5;
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        md5.update(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                   static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::nullopt;
    return md5.finishHex();
}

std::optional<std::string> ProductionLog::append(const ProductionLogEntry& entry) const {
    std::error_code error;
    const bool fresh = !std::filesystem::exists(file_, error) ||
                       std::filesystem::file_size(file_, error) == 0 || error;
    std::string text = productionLogLine(entry);
    if (fresh)
        text = productionLogHeader() + text;
    // One write of the whole text, so that a failed write leaves no half line.
    std::FILE* out = nullptr;
#ifdef _WIN32
    out = _wfopen(file_.c_str(), L"ab");
#else
    out = std::fopen(file_.c_str(), "ab");
#endif
    if (out == nullptr)
        return "cannot open " + app::pathToUtf8(file_) + ": " + std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        return "cannot write " + app::pathToUtf8(file_) + ": " +
               std::strerror(written ? errno : savedErrno);
    }
    return std::nullopt;
}

}  // namespace vexlo::flashing
