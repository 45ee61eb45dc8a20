#include "flashing/production_log_reader.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

#include "app/local_time.h"
#include "flashing/civil_days.h"

namespace vexlo::flashing {

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

std::optional<std::chrono::system_clock::time_point> parseTimeWithOffset(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zoneHours = 0,
        zoneMinutes = 0;
    char sign = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour,
                    &minute, &second, &sign, &zoneHours, &zoneMinutes, &used) != 9 ||
        static_cast<std::size_t>(used) != text.size() || (sign != '+' && sign != '-') ||
        month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const long long offset = (sign == '-' ? -1 : 1) * (zoneHours * 3600LL + zoneMinutes * 60LL);
    const long long local =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600LL + minute * 60LL + second;
    return std::chrono::system_clock::from_time_t(static_cast<std::time_t>(local - offset));
}

std::chrono::system_clock::time_point startOfLocalDay(
    std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    const std::tm parts = app::localTimeParts(seconds);
    const auto sinceMidnight =
        std::chrono::seconds(parts.tm_hour * 3600LL + parts.tm_min * 60LL + parts.tm_sec);
    return std::chrono::system_clock::from_time_t(seconds) - sinceMidnight;
}

std::vector<ProductionLogEntry> readProductionLog(const std::filesystem::path& file) {
    std::vector<ProductionLogEntry> rows;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return rows;
    std::map<std::string, std::size_t> column;
    const std::vector<std::string> header = csvFields(line);
    for (std::size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    for (const char* needed : {"started", "ended", "lane", "mac", "result"}) {
        if (!column.count(needed))
            return rows;  // not a production log this program reads
    }
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = csvFields(line);
        auto field = [&](const char* name) -> std::string {
            const auto at = column.find(name);
            return at != column.end() && at->second < fields.size() ? fields[at->second]
                                                                    : std::string();
        };
        const auto started = parseTimeWithOffset(field("started"));
        const auto ended = parseTimeWithOffset(field("ended"));
        if (!started || !ended)
            continue;  // a cut line, or not a row
        ProductionLogEntry row;
        row.started = *started;
        row.ended = *ended;
        row.lane = std::atoi(field("lane").c_str());
        row.port = field("port");
        row.mac = field("mac");
        row.result = field("result");
        row.reason = field("reason");
        row.efuse = field("efuse");
        row.image = field("image");
        row.imageMd5 = field("image_md5");
        row.seconds = std::atof(field("seconds").c_str());
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vexlo::flashing
