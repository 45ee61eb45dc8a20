#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "flashing/lane_cycle.h"

namespace vexlo::flashing {

/// @brief A line a lane's console gets when its status changes.
struct LaneNote {
    enum class Kind {
        NewBoard,      ///< an automatic lane's next board begins: a separator with the time
        Board,         ///< the board answered: its MAC (text)
        PassedBefore,  ///< it had passed at `when` and is not written again
        Failed,        ///< the board failed: why (text)
        Pulled,        ///< the board was taken out mid-write, at `percent` of it
        NotReached,    ///< the run reached no board: why (text)
        PortProblem,   ///< a waiting lane's port is busy or failing: why (text)
    } kind;
    std::string text;
    std::optional<std::chrono::system_clock::time_point> when;
    int percent = 0;
};

/// @brief The console lines of a lane's change from `before` to `now`, in order.
std::vector<LaneNote> laneNotes(const LaneStatus& before, const LaneStatus& now);

}  // namespace vexlo::flashing
