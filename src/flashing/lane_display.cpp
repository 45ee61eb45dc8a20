#include "flashing/lane_display.h"

#include "flashing/lane_states.h"

#ifndef N_
#define N_(text) text
#endif

namespace vexlo::flashing {

namespace {

constexpr const char* kNeutral = "#4a5261";  // idle: nothing to tell
constexpr const char* kGreen = "#39d919";
constexpr const char* kRed = "#ff0000";
constexpr const char* kBlue = "#1f6fd6";    // at work
constexpr const char* kAmber = "#c27c0e";   // no board reached: nobody's fault
constexpr const char* kGrey = "#5f6b7a";    // waiting
constexpr const char* kViolet = "#7b4fc9";  // eFuses found not burned
constexpr const char* kTeal = "#128c8c";    // passed before, left alone

LanePrompt waitingPrompt(ChipLook::Outcome look) {
    switch (look) {
        case ChipLook::Outcome::PortBusy:
            return LanePrompt::PortBusy;
        case ChipLook::Outcome::PortFailed:
            return LanePrompt::PortError;
        default:
            return LanePrompt::WaitingForBoard;
    }
}

LanePrompt notReachedPrompt(ChipLook::Outcome look) {
    switch (look) {
        case ChipLook::Outcome::PortBusy:
            return LanePrompt::PortBusy;
        case ChipLook::Outcome::PortFailed:
            return LanePrompt::PortError;
        default:
            return LanePrompt::NoBoard;
    }
}

}  // namespace

std::optional<LaneLook> laneLook(int code) {
    switch (code) {
        case ESP_DL_IDLE:
            return LaneLook{N_("空闲中"), kNeutral};
        case ESP_DL_DOWNLOADING:
            return LaneLook{N_("下载中"), kBlue};
        case ESP_DL_FAIL:
            return LaneLook{N_("失败"), kRed};
        case ESP_DL_CONNECT_ERROR:
            return LaneLook{N_("连接错误"), kRed};
        case ESP_DL_FINISH:
            return LaneLook{N_("完成"), kGreen};
        case ESP_BURN_CHECKING:
            return LaneLook{N_("检测熔丝中"), kBlue};
        case ESP_BURN_FAIL:
            return LaneLook{N_("熔丝失败"), kRed};
        case ESP_BURN_FINISH:
            return LaneLook{N_("熔丝完成"), kGreen};
        case ESP_BURN_BURNED:
            return LaneLook{N_("已熔丝"), kGreen};
        case ESP_LANE_WAITING:
            return LaneLook{N_("等待中"), kGrey};
        case ESP_LANE_NOT_REACHED:
            return LaneLook{N_("串口错误"), kAmber};
        case ESP_BURN_NOT_BURNED:
            return LaneLook{N_("未熔丝"), kViolet};
        case ESP_LANE_ALREADY_PASSED:
            return LaneLook{N_("已通过"), kTeal};
        case ESP_BURN_BURNING:
            return LaneLook{N_("烧写熔丝中"), kBlue};
        default:
            return std::nullopt;
    }
}

LaneShow codeShow(int code) {
    LaneShow show;
    show.code = code;
    if (std::optional<LaneLook> look = laneLook(code))
        show.look = *look;
    else
        show.look = *laneLook(ESP_DL_IDLE);
    return show;
}

LaneShow laneShow(const LaneStatus& status) {
    LaneShow show;
    auto as = [&](int code, LanePrompt prompt) {
        show = codeShow(code);
        show.prompt = prompt;
    };
    switch (status.phase) {
        case LanePhase::Idle:
            as(ESP_DL_IDLE, LanePrompt::None);
            break;
        case LanePhase::Waiting:
            as(ESP_LANE_WAITING, waitingPrompt(status.look));
            if (show.prompt != LanePrompt::WaitingForBoard)
                show.look.background = kAmber;
            break;
        case LanePhase::NotReached:
            as(ESP_LANE_NOT_REACHED, notReachedPrompt(status.look));
            if (status.look == ChipLook::Outcome::PortBusy)
                show.look.label = N_("串口被占用");
            else if (status.look != ChipLook::Outcome::PortFailed)
                show.look.label = N_("无开发板");
            break;
        case LanePhase::Working:
            switch (status.step) {
                case LaneStep::Looking:
                    as(ESP_BURN_CHECKING, LanePrompt::Connecting);
                    break;
                case LaneStep::Burning:
                    as(ESP_BURN_BURNING, LanePrompt::Burning);
                    break;
                case LaneStep::WaitingToWrite:
                    as(status.burnedNow ? ESP_BURN_FINISH : ESP_BURN_BURNED,
                       LanePrompt::WaitingToWrite);
                    break;
                case LaneStep::Writing:
                    as(ESP_DL_DOWNLOADING, LanePrompt::Writing);
                    break;
            }
            // Still at work, whatever the step's label: the colour of work.
            show.look.background = kBlue;
            show.working = true;
            break;
        case LanePhase::Leaving:
        case LanePhase::Done: {
            if (status.result == LanePhase::Failed) {
                as(status.failedAt == LaneStep::Writing ? ESP_DL_FAIL : ESP_BURN_FAIL,
                   LanePrompt::Leaving);
                break;
            }
            const bool takeOut = status.automatic && !status.stopping;
            if (status.alreadyPassed) {
                as(ESP_LANE_ALREADY_PASSED,
                   takeOut ? LanePrompt::AlreadyPassedTakeOut : LanePrompt::AlreadyPassed);
                show.passedBefore = status.passedBefore;
            } else if (status.passedBefore) {
                as(ESP_DL_FINISH,
                   takeOut ? LanePrompt::PassedBeforeTakeOut : LanePrompt::PassedBefore);
                show.passedBefore = status.passedBefore;
            } else {
                as(ESP_DL_FINISH, takeOut ? LanePrompt::DoneTakeOut : LanePrompt::Done);
            }
            break;
        }
        case LanePhase::Failed:
            as(status.failedAt == LaneStep::Writing ? ESP_DL_FAIL : ESP_BURN_FAIL,
               status.automatic && !status.stopping ? LanePrompt::FailedTakeOut
                                                    : LanePrompt::Failed);
            if (status.pulledAt) {
                show.prompt = LanePrompt::Pulled;
                show.pulledAt = status.pulledAt;
            }
            break;
        case LanePhase::Checked:
            if (status.fusesBurned) {
                as(status.burnedNow ? ESP_BURN_FINISH : ESP_BURN_BURNED, LanePrompt::FusesBurned);
            } else {
                as(ESP_BURN_NOT_BURNED, LanePrompt::FusesNotBurned);
            }
            break;
    }
    if (status.phase == LanePhase::Leaving) {
        show.prompt = LanePrompt::Leaving;
        if (status.passedBefore)
            show.passedBefore = status.passedBefore;
    }
    return show;
}

}  // namespace vexlo::flashing
