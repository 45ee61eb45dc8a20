#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wifi/board_line.h"

namespace vexlo::wifi {

/// @brief What the window asked the board for.
enum class BoardAction {
    Credentials,  ///< name, password, station mode, port, radio on: five command lines
    Address,      ///< "[ESP111]": the board's IP address
};

/// @brief How a request to the board ended.
struct BoardRequestEnd {
    enum class Outcome {
        Answered,    ///< every command line was answered "ok" (for Address: or by an address)
        Refused,     ///< a line was answered "error:N" (the first such line and reply are given)
        Unanswered,  ///< a line got no reply in time (that line is given)
    };
    BoardAction action = BoardAction::Credentials;
    Outcome outcome = Outcome::Answered;
    std::string command;  ///< the command of the refused or unanswered line, e.g. "[ESP101]"
    std::string reply;    ///< the refusal, e.g. "error:2"
    std::chrono::milliseconds waited{0};  ///< for Unanswered: how long its reply was awaited
};

/// @brief Follows the requests sent to the board until each has its replies.
///
/// The firmware takes command lines in order and answers each with "ok" or "error:N"; other
/// lines (status reports, "[MSG:...]") may come in between. So the replies belong to the oldest
/// lines still waiting. Each line may take its own time once the board has got to it ("[ESP115]ON"
/// takes about 20 s to join a network); anything the board says meanwhile shows it is alive and
/// restarts that time. A line that gets no reply in time ends its request and every later one:
/// their replies could no longer be told apart.
///
/// "[ESP111]" answers with the address on a line of its own and then "ok", but older firmware
/// sends the address alone: the address ends the request, and an "ok" right after it is taken
/// as its own.
class BoardRequests {
  public:
    using Clock = std::chrono::steady_clock;
    /// @brief How long a line's reply may take.
    static constexpr std::chrono::milliseconds kPatience{5000};
    /// @brief How long "[ESP115]ON" may take: joining a network takes about 20 s.
    static constexpr std::chrono::milliseconds kRadioPatience{30000};

    /// @brief A request's command lines were sent, each given as its command ("[ESP100]").
    void sent(BoardAction action, const std::vector<std::string>& commands, Clock::time_point now);
    /// @brief A line from the board; answers the request it ended, if any.
    std::optional<BoardRequestEnd> hear(BoardLineKind kind, std::string_view line,
                                        Clock::time_point now);
    /// @brief Answers the requests that ran out of time (the oldest first), once each.
    std::vector<BoardRequestEnd> tick(Clock::time_point now);
    /// @brief Forgets every request (the link closed).
    void clear() { requests_.clear(); }

    /// @brief Whether a request still waits for a reply.
    bool waiting() const;

  private:
    struct Request {
        BoardAction action = BoardAction::Credentials;
        std::vector<std::string> commands;
        std::size_t answered = 0;
        std::optional<BoardRequestEnd> refusal;
        bool addressHeard = false;  ///< Address: ended by its address; an "ok" may follow
    };

    std::chrono::milliseconds patience(const Request& request) const;
    BoardRequestEnd unanswered(const Request& request) const;

    std::deque<Request> requests_;
    /// When the oldest waiting line began its time: when it was sent or the board last spoke.
    Clock::time_point since_{};
};

}  // namespace vexlo::wifi
