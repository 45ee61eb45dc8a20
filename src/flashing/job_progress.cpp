#include "flashing/job_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "flashing/lane_routing.h"

namespace vexlo::flashing {

namespace {

// Shares of the whole job: the backup reads the whole flash at about the speed the write takes
// for a typical image; the hash check after each region is short.
constexpr double kBackupShare = 0.5;
constexpr double kVerifyShareOfRegion = 0.05;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// The first "0x…" number after `after` in the line.
std::optional<std::uint64_t> hexAfter(std::string_view line, std::string_view after,
                                      std::size_t from = 0) {
    const std::size_t at = line.find(after, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t digits = line.find("0x", at + after.size());
    if (digits == std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const char* begin = line.data() + digits + 2;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value, 16);
    if (error != std::errc() || end == begin)
        return std::nullopt;
    return value;
}

}  // namespace

JobProgress::JobProgress(bool erase, bool backupFirst) : backupFirst_(backupFirst && !erase) {
    if (erase)
        phase_ = JobPhase::Erasing;
}

bool JobProgress::read(std::string_view text) {
    changed_ = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        readLine(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return changed_;
}

void JobProgress::readLine(std::string_view line) {
    auto enter = [this](JobPhase phase) {
        if (phase_ != phase) {
            phase_ = phase;
            changed_ = true;
        }
    };
    if (phase_ == JobPhase::Erasing)
        return;
    if (contains(line, "Reading at")) {
        enter(JobPhase::BackingUp);
        if (std::optional<int> percent = progressPercent(line))
            setShare(kBackupShare * *percent / 100.0);
        return;
    }
    if (contains(line, "Flash will be erased from")) {
        const std::optional<std::uint64_t> from = hexAfter(line, "from");
        const std::optional<std::uint64_t> to = hexAfter(line, " to ");
        if (from && to && *to >= *from)
            regions_.push_back({*from, *to + 1});
        enter(JobPhase::Writing);
        setShare(writeShareBefore(0));
        return;
    }
    if (contains(line, "Writing at")) {
        enter(JobPhase::Writing);
        const std::optional<std::uint64_t> address = hexAfter(line, "Writing at");
        const std::optional<int> percent = progressPercent(line);
        if (!address || !percent || regions_.empty())
            return;
        current_ = regionAt(*address);
        const double regionShare = writeShareBefore(current_ + 1) - writeShareBefore(current_);
        setShare(writeShareBefore(current_) +
                 regionShare * (1.0 - kVerifyShareOfRegion) * *percent / 100.0);
        return;
    }
    if (line.rfind("Wrote ", 0) == 0) {
        enter(JobPhase::Verifying);
        return;
    }
    if (contains(line, "Hash of data verified")) {
        if (current_ < regions_.size())
            setShare(writeShareBefore(current_ + 1));
        if (current_ + 1 < regions_.size())
            ++current_;
        return;
    }
}

std::size_t JobProgress::regionAt(std::uint64_t address) const {
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        if (address >= regions_[i].start && address <= regions_[i].end)
            return i;
    }
    return current_;
}

double JobProgress::writeShareBefore(std::size_t region) const {
    const double start = backupFirst_ ? kBackupShare : 0.0;
    std::uint64_t total = 0;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        total += regions_[i].end - regions_[i].start;
        if (i < region)
            before += regions_[i].end - regions_[i].start;
    }
    if (total == 0)
        return start;
    return start + (1.0 - start) * static_cast<double>(before) / static_cast<double>(total);
}

void JobProgress::setShare(double share) {
    const int percent = std::clamp(static_cast<int>(std::floor(share * 100.0 + 1e-9)), 0, 100);
    if (percent_ && *percent_ >= percent)
        return;
    percent_ = percent;
    changed_ = true;
}

}  // namespace vexlo::flashing
