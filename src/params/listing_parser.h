#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/line_buffer.h"
#include "params/setting_assignment.h"

namespace vexlo::params {

/// @brief How a settings listing ended.
struct ListingOutcome {
    enum class End {
        Complete,    ///< a line "ok" came; settings holds the listing's lines
        BoardError,  ///< the board answered the request with "error:N" (in reply)
        TimedOut,    ///< no "ok" within the timeout; nothing is taken
    };
    End end = End::Complete;
    std::vector<SettingAssignment> settings;
    std::string reply;
};

/// @brief Collects the board's answer to a "$$" listing request and parses it (`dealRecvString`).
///
/// The listing ends at a line that is exactly "ok" (an "ok" inside a message or a value does not
/// end it). Lines may end with CR LF or LF alone and arrive split across pieces; lines without
/// "=" (messages, banners, status reports) are skipped. Every `key=value` line is handed on;
/// the catalogue ignores keys it lacks.
class ListingParser {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ListingParser(std::chrono::milliseconds timeout = std::chrono::seconds(5))
        : timeout_(timeout) {}

    /// @brief The request was sent: collection is on (again) and the timeout starts anew. Text
    /// collected so far is kept.
    void start(Clock::time_point now);
    /// @brief Collection off, collected text dropped (the link closed).
    void cancel();
    /// @brief `isGettingConfig`.
    bool collecting() const { return collecting_; }
    /// @brief `recvString`: the text collected since the listing began.
    const std::string& recvString() const { return recvString_; }

    /// @brief Takes a received piece (ignored while not collecting); answers the outcome once
    /// the listing has ended.
    std::optional<ListingOutcome> receive(std::string_view piece, Clock::time_point now);
    /// @brief True once after a start-up banner came while collecting: the board has reset (as
    /// many do when their port is opened) and lost the request, which must be sent again.
    bool takeRequestAgain() { return std::exchange(requestAgain_, false); }
    /// @brief Answers TimedOut once the timeout has passed without an end.
    std::optional<ListingOutcome> tick(Clock::time_point now);

    /// @brief A listing line's key and value: the text before the first "=" and the text between
    /// the first and the second "=", without blanks at either end; nothing without "=".
    static std::optional<SettingAssignment> parseLine(std::string_view line);

  private:
    ListingOutcome finish(ListingOutcome outcome);

    std::chrono::milliseconds timeout_;
    bool collecting_ = false;
    bool requestAgain_ = false;
    Clock::time_point deadline_{};
    std::string recvString_;
    LineBuffer lines_;
    std::vector<SettingAssignment> settings_;
};

}  // namespace vexlo::params
