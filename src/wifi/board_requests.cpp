#include "wifi/board_requests.h"

#include <algorithm>

#include "wifi/wifi_checks.h"

namespace vexlo::wifi {

namespace {

BoardRequestEnd endOf(BoardAction action, BoardRequestEnd::Outcome outcome) {
    BoardRequestEnd end;
    end.action = action;
    end.outcome = outcome;
    return end;
}

}  // namespace

void BoardRequests::sent(BoardAction action, const std::vector<std::string>& commands,
                         Clock::time_point now) {
    // An address that no "ok" followed came from older firmware: nothing more will come for it.
    while (!requests_.empty() && requests_.front().addressHeard)
        requests_.pop_front();
    if (commands.empty())
        return;
    if (requests_.empty())
        since_ = now;
    Request request;
    request.action = action;
    request.commands = commands;
    requests_.push_back(std::move(request));
}

bool BoardRequests::waiting() const {
    return std::any_of(requests_.begin(), requests_.end(),
                       [](const Request& request) { return !request.addressHeard; });
}

std::optional<BoardRequestEnd> BoardRequests::hear(BoardLineKind kind, std::string_view line,
                                                   Clock::time_point now) {
    since_ = now;
    if (requests_.empty())
        return std::nullopt;
    const bool reply = kind == BoardLineKind::Ok || kind == BoardLineKind::Error;
    if (requests_.front().addressHeard) {
        requests_.pop_front();
        if (reply)
            return std::nullopt;  // the "ok" after the address
        if (requests_.empty())
            return std::nullopt;
    }
    Request& request = requests_.front();
    if (!reply) {
        if (request.action == BoardAction::Address && kind == BoardLineKind::Other &&
            validateIP(line)) {
            request.addressHeard = true;
            return endOf(request.action, BoardRequestEnd::Outcome::Answered);
        }
        return std::nullopt;
    }
    if (kind == BoardLineKind::Error && !request.refusal) {
        BoardRequestEnd refusal = endOf(request.action, BoardRequestEnd::Outcome::Refused);
        refusal.command = request.commands[request.answered];
        refusal.reply = std::string(line);
        request.refusal = refusal;
    }
    if (++request.answered < request.commands.size())
        return std::nullopt;
    BoardRequestEnd end =
        request.refusal.value_or(endOf(request.action, BoardRequestEnd::Outcome::Answered));
    requests_.pop_front();
    return end;
}

std::vector<BoardRequestEnd> BoardRequests::tick(Clock::time_point now) {
    std::vector<BoardRequestEnd> ended;
    if (requests_.empty() || now < since_ + patience(requests_.front()))
        return ended;
    for (const Request& request : requests_) {
        if (!request.addressHeard)
            ended.push_back(unanswered(request));
    }
    requests_.clear();
    return ended;
}

std::chrono::milliseconds BoardRequests::patience(const Request& request) const {
    if (request.addressHeard || request.answered >= request.commands.size())
        return kPatience;
    return request.commands[request.answered] == "[ESP115]" ? kRadioPatience : kPatience;
}

BoardRequestEnd BoardRequests::unanswered(const Request& request) const {
    BoardRequestEnd end = endOf(request.action, BoardRequestEnd::Outcome::Unanswered);
    end.command = request.commands[std::min(request.answered, request.commands.size() - 1)];
    end.waited = patience(request);
    return end;
}

}  // namespace vexlo::wifi
