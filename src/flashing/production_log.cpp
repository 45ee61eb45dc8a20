#include "flashing/production_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "app/app_paths.h"
#include "app/local_time.h"
#include "esp32/md5.h"
#include "flashing/civil_days.h"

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

long long secondsOfParts(const std::tm& parts) {
    return daysFromCivil(parts.tm_year + 1900LL, static_cast<unsigned>(parts.tm_mon + 1),
                         static_cast<unsigned>(parts.tm_mday)) *
               86400 +
           parts.tm_hour * 3600LL + parts.tm_min * 60LL + parts.tm_sec;
}

/// How an existing log ends: whether it holds nothing at all, and whether its last line lacks
/// its line end. The stream is left at the start.
struct LogEnd {
    bool empty = true;
    bool lineOpen = false;
};

LogEnd logEnd(std::ifstream& in) {
    LogEnd end;
    in.seekg(0, std::ios::end);
    if (in.tellg() > 0) {
        end.empty = false;
        in.seekg(-1, std::ios::end);
        end.lineOpen = in.get() != '\n';
    }
    in.clear();
    in.seekg(0);
    return end;
}

std::string firstLine(std::ifstream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

/// A free name beside the log for an older one: "<stem>-older-<date>[-n].csv".
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::time_t now = std::time(nullptr);
    const std::tm parts = app::localTimeParts(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    const std::string stem = app::pathToUtf8(file.stem()) + "-older-" + stamp;
    std::filesystem::path aside = file.parent_path() / app::pathFromUtf8(stem + ".csv");
    std::error_code error;
    for (int n = 2; std::filesystem::exists(aside, error); ++n)
        aside = file.parent_path() / app::pathFromUtf8(stem + "-" + std::to_string(n) + ".csv");
    return aside;
}

std::FILE* openForAppend(const std::filesystem::path& file) {
#ifdef _WIN32
    return _wfopen(file.c_str(), L"ab");
#else
    return std::fopen(file.c_str(), "ab");
#endif
}

}  // namespace

std::string localTimeWithOffset(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const std::tm local = app::localTimeParts(seconds);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    const long long offset = secondsOfParts(local) - secondsOfParts(utc);
    const long long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string productionLogHeader() {
    return "started,ended,seconds,lane,port,mac,result,reason,efuse,image,image_md5,flash_size,"
           "flash_mode,flash_freq,baud,mtdi_strap,flash_id\n";
}

std::string productionLogLine(const ProductionLogEntry& entry) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", entry.seconds);
    std::string line = localTimeWithOffset(entry.started);
    for (const std::string& field :
         {localTimeWithOffset(entry.ended), std::string(seconds), std::to_string(entry.lane),
          entry.port, entry.mac, entry.result, entry.reason, entry.efuse, entry.image,
          entry.imageMd5, entry.flashSize, entry.flashMode, entry.flashFreq, entry.baud,
          entry.mtdiStrap, entry.flashId}) {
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

std::size_t ProductionLog::heldBack() const {
    std::lock_guard lock(mutex_);
    return heldBack_.size();
}

LogWrite ProductionLog::append(const ProductionLogEntry& entry) {
    std::lock_guard lock(mutex_);
    LogWrite outcome;
    heldBack_.push_back(productionLogLine(entry));
    const std::string header = productionLogHeader();

    bool fresh = true;
    bool lastLineOpen = false;
    {
        std::ifstream in(file_, std::ios::binary);
        if (in) {
            const LogEnd end = logEnd(in);
            lastLineOpen = end.lineOpen;
            fresh = end.empty;
            if (!fresh && firstLine(in) + "\n" != header) {
                // Another layout: renamed aside whole, so no file mixes two sets of columns.
                in.close();
                const std::filesystem::path aside = asideName(file_);
                std::error_code error;
                std::filesystem::rename(file_, aside, error);
                if (error) {
                    outcome.error = "the log " + app::pathToUtf8(file_) +
                                    " has the columns of an older program and cannot be renamed "
                                    "aside (" +
                                    error.message() + "); close it where it is open";
                    return outcome;
                }
                outcome.olderLogMovedTo = aside;
                fresh = true;
            }
        }
    }
    // A log whose last row was cut short (a full disk, a crash) gets its line ended first, so
    // that the new rows are lines of their own.
    std::string text = fresh ? header : (lastLineOpen ? "\n" : std::string());
    for (const std::string& line : heldBack_)
        text += line;
    // One write of the whole text, so that a failed write leaves no half line.
    std::FILE* out = openForAppend(file_);
    if (out == nullptr) {
        outcome.error = "cannot open " + app::pathToUtf8(file_) + ": " + std::strerror(errno);
        return outcome;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        outcome.error = "cannot write " + app::pathToUtf8(file_) + ": " +
                        std::strerror(written ? errno : savedErrno);
        return outcome;
    }
    heldBack_.clear();
    return outcome;
}

}  // namespace vexlo::flashing
