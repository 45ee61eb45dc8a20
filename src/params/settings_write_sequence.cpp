#include "params/settings_write_sequence.h"

#include <algorithm>

namespace vexlo::params {

SettingsWriteSequence::SettingsWriteSequence(std::vector<SettingAssignment> settings,
                                             std::chrono::milliseconds replyTimeout)
    : replyTimeout_(replyTimeout) {
    results_.reserve(settings.size());
    for (SettingAssignment& setting : settings) {
        results_.push_back(SettingWriteResult{std::move(setting), {}, {}});
    }
}

std::string SettingsWriteSequence::lineFor(const SettingAssignment& setting) {
    return setting.key + "=" + setting.value + "\n";
}

std::optional<std::string> SettingsWriteSequence::start(Clock::time_point now) {
    if (started_)
        return std::nullopt;
    started_ = true;
    return sendCurrent(now);
}

std::optional<std::string> SettingsWriteSequence::sendCurrent(Clock::time_point now) {
    if (current_ >= results_.size()) {
        finished_ = true;
        return std::nullopt;
    }
    deadline_ = now + replyTimeout_;
    return lineFor(results_[current_].setting);
}

std::optional<std::string> SettingsWriteSequence::receive(std::string_view text,
                                                          Clock::time_point now) {
    if (!started_ || finished_)
        return std::nullopt;
    replies_.append(text);
    for (const std::string& rawLine : replies_.takeLines()) {
        std::string_view line = trimBlanks(rawLine);
        bool ok = line == "ok";
        if (!ok && line.substr(0, 6) != "error:")
            continue;
        SettingWriteResult& result = results_[current_];
        result.status =
            ok ? SettingWriteResult::Status::Accepted : SettingWriteResult::Status::Rejected;
        result.reply = std::string(line);
        ++current_;
        // Anything after this answer belongs to no line sent yet.
        replies_.clear();
        return sendCurrent(now);
    }
    return std::nullopt;
}

void SettingsWriteSequence::tick(Clock::time_point now) {
    if (!started_ || finished_ || now < deadline_)
        return;
    endWith(SettingWriteResult::Status::NoAnswer);
}

void SettingsWriteSequence::abort() {
    if (finished_)
        return;
    endWith(started_ ? SettingWriteResult::Status::NoAnswer : SettingWriteResult::Status::NotSent);
}

void SettingsWriteSequence::endWith(SettingWriteResult::Status status) {
    if (current_ < results_.size())
        results_[current_++].status = status;
    for (; current_ < results_.size(); ++current_) {
        results_[current_].status = SettingWriteResult::Status::NotSent;
    }
    started_ = true;
    finished_ = true;
}

bool SettingsWriteSequence::succeeded() const {
    return finished_ && std::all_of(results_.begin(), results_.end(), [](const auto& result) {
               return result.status == SettingWriteResult::Status::Accepted;
           });
}

std::vector<SettingAssignment> SettingsWriteSequence::accepted() const {
    std::vector<SettingAssignment> settings;
    for (const SettingWriteResult& result : results_) {
        if (result.status == SettingWriteResult::Status::Accepted) {
            settings.push_back(result.setting);
        }
    }
    return settings;
}

std::vector<SettingAssignment> writingOrder(std::vector<SettingAssignment> settings) {
    auto soft = std::find_if(settings.begin(), settings.end(),
                             [](const auto& setting) { return setting.key == "$20"; });
    auto homing = std::find_if(settings.begin(), settings.end(),
                               [](const auto& setting) { return setting.key == "$22"; });
    if (soft != settings.end() && homing != settings.end() && homing > soft) {
        std::rotate(soft, homing, homing + 1);
    }
    return settings;
}

}  // namespace vexlo::params
