#pragma once

#include <chrono>

#include "wifi/board_line.h"

namespace vexlo::wifi {

/// @brief Finds out, after a connect, whether the board's firmware answers on the port.
///
/// The window sends the real-time status query "?" when the port opens; Grbl-style firmware
/// answers it at once, in any state, with a status report and no "ok". A board that resets when
/// its port opens drops what comes before its banner, so the query is sent again every
/// `queryEvery` until anything the firmware says is heard. When `timeout` passes without it, the
/// probe gives up once, telling what the port said meanwhile; a board that answers later still
/// counts as answering.
class BoardProbe {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTimeout{5000};
    static constexpr std::chrono::milliseconds kQueryEvery{1000};

    enum class State {
        Off,         ///< no link
        Listening,   ///< the query is out; no answer yet
        Answered,    ///< the firmware said something
        Unanswered,  ///< the time ran out first
    };
    /// @brief What the port sent while the firmware did not answer.
    enum class Silence {
        Nothing,       ///< not a byte: wrong port, a board not running, a cable or driver fault
        ForeignText,   ///< text, but not the firmware's: another device, or noise
        DownloadMode,  ///< the ESP32 boot ROM waits to be flashed
    };
    /// @brief What the window is to do on a tick.
    enum class Step { None, SendQuery, GiveUp };

    explicit BoardProbe(std::chrono::milliseconds timeout = kTimeout,
                        std::chrono::milliseconds queryEvery = kQueryEvery)
        : timeout_(timeout), queryEvery_(queryEvery) {}

    /// @brief The port opened and the query was sent.
    void start(Clock::time_point now);
    /// @brief The link closed.
    void stop() { state_ = State::Off; }
    /// @brief A line came from the port.
    void hear(BoardLineKind kind);
    /// @brief Answers SendQuery when the query is due again, GiveUp once when the time ran out.
    Step tick(Clock::time_point now);

    State state() const { return state_; }
    bool listening() const { return state_ == State::Listening; }
    Silence silence() const { return silence_; }

  private:
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds queryEvery_;
    State state_ = State::Off;
    Silence silence_ = Silence::Nothing;
    Clock::time_point deadline_{};
    Clock::time_point nextQuery_{};
};

}  // namespace vexlo::wifi
