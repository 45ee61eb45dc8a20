#include "wifi/board_probe.h"

namespace vexlo::wifi {

void BoardProbe::start(Clock::time_point now) {
    state_ = State::Listening;
    silence_ = Silence::Nothing;
    deadline_ = now + timeout_;
    nextQuery_ = now + queryEvery_;
}

void BoardProbe::hear(BoardLineKind kind) {
    if (state_ == State::Off)
        return;
    if (isFirmwareLine(kind)) {
        state_ = State::Answered;
    } else if (kind == BoardLineKind::DownloadMode) {
        silence_ = Silence::DownloadMode;
    } else if (silence_ == Silence::Nothing) {
        silence_ = Silence::ForeignText;
    }
}

BoardProbe::Step BoardProbe::tick(Clock::time_point now) {
    if (state_ != State::Listening)
        return Step::None;
    if (now >= deadline_) {
        state_ = State::Unanswered;
        return Step::GiveUp;
    }
    if (now >= nextQuery_) {
        nextQuery_ = now + queryEvery_;
        return Step::SendQuery;
    }
    return Step::None;
}

}  // namespace vexlo::wifi
