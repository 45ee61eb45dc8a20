#include "params/listing_parser.h"

namespace vexlo::params {

void ListingParser::start(Clock::time_point now) {
    collecting_ = true;
    deadline_ = now + timeout_;
}

void ListingParser::cancel() {
    collecting_ = false;
    requestAgain_ = false;
    recvString_.clear();
    lines_.clear();
    settings_.clear();
}

std::optional<ListingOutcome> ListingParser::receive(std::string_view piece,
                                                     Clock::time_point now) {
    if (!collecting_)
        return std::nullopt;
    recvString_.append(piece);
    lines_.append(piece);
    for (const std::string& rawLine : lines_.takeLines()) {
        std::string_view line = trimBlanks(rawLine);
        if (line == "ok") {
            ListingOutcome outcome;
            outcome.settings = std::move(settings_);
            return finish(std::move(outcome));
        }
        if (line.substr(0, 5) == "Grbl ") {
            // A start-up banner: what came before it belongs to the board's previous life.
            settings_.clear();
            deadline_ = now + timeout_;
            requestAgain_ = true;
            continue;
        }
        if (line.substr(0, 6) == "error:") {
            ListingOutcome outcome;
            outcome.end = ListingOutcome::End::BoardError;
            outcome.reply = std::string(line);
            return finish(std::move(outcome));
        }
        if (std::optional<SettingAssignment> setting = parseLine(line)) {
            settings_.push_back(std::move(*setting));
        }
    }
    return std::nullopt;
}

std::optional<ListingOutcome> ListingParser::tick(Clock::time_point now) {
    if (!collecting_ || now < deadline_)
        return std::nullopt;
    ListingOutcome outcome;
    outcome.end = ListingOutcome::End::TimedOut;
    return finish(std::move(outcome));
}

ListingOutcome ListingParser::finish(ListingOutcome outcome) {
    cancel();
    return outcome;
}

std::optional<SettingAssignment> ListingParser::parseLine(std::string_view line) {
    std::size_t first = line.find('=');
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view value = line.substr(first + 1);
    value = value.substr(0, value.find('='));
    return SettingAssignment{std::string(trimBlanks(line.substr(0, first))),
                             std::string(trimBlanks(value))};
}

}  // namespace vexlo::params
