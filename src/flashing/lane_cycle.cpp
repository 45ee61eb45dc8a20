#include "flashing/lane_cycle.h"

#include "flashing/production_log.h"

namespace vexlo::flashing {

namespace {

const char* efuseAfterBurn(bool burnedBefore) {
    return burnedBefore ? "already burned" : "burned";
}

}  // namespace

std::string pulledReason(int percent) {
    return "The board was taken out at " + std::to_string(percent) +
           " % of the write: the firmware is incomplete. Put it back to write it again.";
}

std::string alreadyPassedReason(std::chrono::system_clock::time_point passed) {
    return "Found already passed with this image (" + localTimeWithOffset(passed) +
           "): left alone, not written again.";
}

LaneCycle::LaneCycle(const LaneSettings& settings) : settings_(settings) {
    status_.automatic = settings.automatic;
}

LaneCycle::Next LaneCycle::begin(const LaneMoment& now) {
    status_ = LaneStatus{};
    status_.automatic = settings_.automatic;
    if (settings_.automatic) {
        status_.phase = LanePhase::Waiting;
    } else {
        status_.phase = LanePhase::Working;
        ++status_.board;
        startRun(now);
    }
    return look(Duration::zero());
}

void LaneCycle::startRun(const LaneMoment& now) {
    runStarted_ = now.steady;
    runStartedWall_ = now.wall;
    efuse_.clear();
    writeBegun_ = false;
    ended_.reset();
}

void LaneCycle::endRun(const std::string& result, const std::string& efuse, const LaneMoment& now) {
    LaneRunEnd run;
    run.result = result;
    run.reason = status_.reason;
    run.mac = status_.mac;
    run.efuse = efuse;
    run.writeAsked = settings_.task == LaneTask::BurnAndWrite;
    run.writeBegun = writeBegun_;
    run.started = runStartedWall_;
    run.ended = now.wall;
    run.seconds = std::chrono::duration<double>(now.steady - runStarted_).count();
    ended_ = std::move(run);
}

std::optional<LaneRunEnd> LaneCycle::takeEndedRun() {
    std::optional<LaneRunEnd> run = std::move(ended_);
    ended_.reset();
    return run;
}

LaneCycle::Next LaneCycle::end() {
    if (status_.phase == LanePhase::Waiting || status_.phase == LanePhase::Leaving ||
        status_.phase == LanePhase::Working) {
        status_.phase = LanePhase::Idle;
    }
    return {};
}

bool LaneCycle::stop() {
    status_.stopping = true;
    return status_.phase != LanePhase::Working;
}

LaneCycle::Next LaneCycle::looked(const ChipLook& found,
                                  std::optional<std::chrono::system_clock::time_point> passedBefore,
                                  const LaneMoment& now) {
    using Outcome = ChipLook::Outcome;
    if (found.outcome == Outcome::Cancelled || (status_.stopping && settings_.automatic))
        return end();
    const bool chip = found.outcome == Outcome::Chip;

    if (!settings_.automatic) {
        if (!chip) {
            status_.phase = LanePhase::NotReached;
            status_.look = found.outcome;
            status_.reason = found.message;
            endRun(board_result::kNotReached, "", now);
            return end();
        }
        status_.mac = found.mac;
        status_.fusesBurned = found.flashVoltageBurned;
        status_.passedBefore = passedBefore;
        if (settings_.task == LaneTask::CheckFuses) {
            status_.phase = LanePhase::Checked;
            endRun(board_result::kChecked, found.flashVoltageBurned ? "burned" : "not burned", now);
            return end();
        }
        status_.step = LaneStep::Burning;
        return {Next::Kind::Burn, {}};
    }

    switch (status_.phase) {
        case LanePhase::Waiting:
            if (chip)
                return arrive(found, passedBefore, now);
            status_.look = found.outcome;
            status_.reason = found.message;
            return look(kLookPause);
        case LanePhase::Failed:
            if (status_.pulledAt) {
                // Taken out mid-write: shown a while whatever comes; put back, written anew.
                if (chip && now.steady - pulled_ >= kPulledShown)
                    return arrive(found, passedBefore, now);
                return look(kLookPause);
            }
            [[fallthrough]];
        case LanePhase::Done:
        case LanePhase::Leaving:
            if (chip && found.mac == status_.mac) {
                status_.phase = status_.result;
                lastAnswer_ = now.steady;
                return look(kLookPause);
            }
            if (chip)
                return arrive(found, passedBefore, now);  // another board: this one has left
            if (found.outcome == Outcome::NoPort || now.steady - lastAnswer_ >= kGoneAfter) {
                status_.phase = LanePhase::Waiting;
                status_.look = found.outcome;
                status_.reason = found.message;
            } else {
                status_.phase = LanePhase::Leaving;
            }
            return look(kLookPause);
        default:
            return end();
    }
}

LaneCycle::Next LaneCycle::arrive(const ChipLook& found,
                                  std::optional<std::chrono::system_clock::time_point> passedBefore,
                                  const LaneMoment& now) {
    const int board = status_.board + 1;
    status_ = LaneStatus{};
    status_.automatic = true;
    status_.board = board;
    status_.mac = found.mac;
    status_.fusesBurned = found.flashVoltageBurned;
    status_.passedBefore = passedBefore;
    lastAnswer_ = now.steady;
    if (passedBefore) {
        // Passed earlier with this image: never written twice, and logged as left alone.
        status_.phase = status_.result = LanePhase::Done;
        status_.alreadyPassed = true;
        status_.reason = alreadyPassedReason(*passedBefore);
        startRun(now);
        endRun(board_result::kAlreadyPassed, "", now);
        status_.reason.clear();
        return look(kLookPause);
    }
    status_.phase = LanePhase::Working;
    status_.step = LaneStep::Burning;
    startRun(now);
    return {Next::Kind::Burn, {}};
}

LaneCycle::Next LaneCycle::burned(bool ok, const std::string& reason, bool reachedNoBoard,
                                  const LaneMoment& now) {
    if (!ok && reachedNoBoard) {
        // The port could not be opened: no board was reached, so none failed.
        status_.look = ChipLook::Outcome::PortBusy;
        status_.reason = reason;
        if (settings_.automatic) {
            status_.phase = LanePhase::Waiting;
            status_.mac.clear();
            return status_.stopping ? end() : look(kLookPause);
        }
        status_.phase = LanePhase::NotReached;
        status_.mac.clear();
        endRun(board_result::kNotReached, "", now);
        return end();
    }
    if (!ok) {
        status_.phase = status_.result = LanePhase::Failed;
        status_.failedAt = LaneStep::Burning;
        status_.reason = reason;
        endRun(board_result::kFailed, "failed", now);
        return afterBoard(now);
    }
    efuse_ = efuseAfterBurn(status_.fusesBurned);
    status_.burnedNow = !status_.fusesBurned;
    status_.fusesBurned = true;
    if (settings_.task == LaneTask::Burn) {
        status_.phase = LanePhase::Checked;
        endRun(board_result::kChecked, efuse_, now);
        return end();
    }
    status_.step = LaneStep::WaitingToWrite;
    return {Next::Kind::Write, settings_.writeDelay};
}

LaneCycle::Next LaneCycle::wrote(bool ok, const std::string& reason, const LaneMoment& now,
                                 const std::string& writtenMac) {
    if (ok && !writtenMac.empty() && !status_.mac.empty() && writtenMac != status_.mac) {
        // Swapped between the burn and the write: the board written was not burned here.
        return wrote(false,
                     "The board was changed between the eFuse burn and the write: burned " +
                         status_.mac + ", written " + writtenMac +
                         ". Burn and write the written board again.",
                     now);
    }
    if (ok) {
        status_.phase = status_.result = LanePhase::Done;
        endRun(board_result::kPassed, efuse_, now);
    } else {
        status_.phase = status_.result = LanePhase::Failed;
        status_.failedAt = LaneStep::Writing;
        status_.reason = reason;
        endRun(board_result::kFailed, efuse_, now);
    }
    return afterBoard(now);
}

LaneStatus LaneCycle::pulledStatus(int percent) const {
    LaneStatus status = status_;
    status.phase = status.result = LanePhase::Failed;
    status.failedAt = LaneStep::Writing;
    status.reason = pulledReason(percent);
    status.pulledAt = percent;
    return status;
}

LaneCycle::Next LaneCycle::pulled(int percent, const LaneMoment& now) {
    status_ = pulledStatus(percent);
    pulled_ = now.steady;
    endRun(board_result::kFailed, efuse_, now);
    return afterBoard(now);
}

LaneCycle::Next LaneCycle::afterBoard(const LaneMoment& now) {
    if (!settings_.automatic || status_.stopping)
        return end();
    lastAnswer_ = now.steady;
    return look(kLookPause);
}

}  // namespace vexlo::flashing
