#include "flashing/lane_notes.h"

namespace vexlo::flashing {

std::vector<LaneNote> laneNotes(const LaneStatus& before, const LaneStatus& now) {
    using Kind = LaneNote::Kind;
    std::vector<LaneNote> notes;
    const bool newBoard = now.board != before.board;
    if (now.automatic && newBoard && now.board > 0)
        notes.push_back({Kind::NewBoard, {}, {}});
    if (!now.mac.empty() && (now.mac != before.mac || newBoard))
        notes.push_back({Kind::Board, now.mac, {}});
    if (now.phase == before.phase && !newBoard) {
        const bool portProblem =
            now.look == ChipLook::Outcome::PortBusy || now.look == ChipLook::Outcome::PortFailed;
        if (now.phase == LanePhase::Waiting && now.look != before.look && portProblem)
            notes.push_back({Kind::PortProblem, now.reason, {}});
        return notes;
    }
    switch (now.phase) {
        case LanePhase::Done:
            if (now.automatic && now.passedBefore)
                notes.push_back({Kind::PassedBefore, {}, now.passedBefore});
            break;
        case LanePhase::Failed:
            if (now.pulledAt)
                notes.push_back({Kind::Pulled, {}, {}, *now.pulledAt});
            else
                notes.push_back({Kind::Failed, now.reason, {}});
            break;
        case LanePhase::NotReached:
            notes.push_back({Kind::NotReached, now.reason, {}});
            break;
        case LanePhase::Waiting:
            if (now.look == ChipLook::Outcome::PortBusy ||
                now.look == ChipLook::Outcome::PortFailed)
                notes.push_back({Kind::PortProblem, now.reason, {}});
            break;
        default:
            break;
    }
    return notes;
}

}  // namespace vexlo::flashing
