#pragma once

#include <chrono>
#include <optional>

#include "flashing/lane_cycle.h"

namespace vexlo::flashing {

/// @brief How a production lane's status button shows a lane state code.
struct LaneLook {
    const char* label;       ///< translatable source text
    const char* background;  ///< colour, "#rrggbb"
};

/// @brief The look of a lane state code; nothing for a code the status button does not show
/// (the button then keeps its look). Idle is neutral, working codes are blue, done green, failed
/// red, a lane that reached no board amber, waiting grey, a board found already passed teal:
/// told apart from a step away.
std::optional<LaneLook> laneLook(int code);

/// @brief What a lane's progress bar says over its fill.
enum class LanePrompt {
    None,
    WaitingForBoard,  ///< "Waiting for a board…"
    PortBusy,         ///< "Port busy"
    NoBoard,          ///< "No board"
    PortError,        ///< "Port error"
    Connecting,       ///< "Connecting…"
    Burning,          ///< "Burning eFuses…"
    WaitingToWrite,   ///< "eFuses done, writing soon…"
    Writing,          ///< the percentage
    Done,             ///< "Done"
    DoneTakeOut,      ///< "Done: take the board out"
    PassedBefore,     ///< "Passed before at HH:MM"
    PassedBeforeTakeOut,
    AlreadyPassed,         ///< found already passed (MM-DD HH:MM), left alone
    AlreadyPassedTakeOut,  ///< the same: take the board out
    Pulled,                ///< taken out at n % of the write
    Failed,                ///< "Failed"
    FailedTakeOut,         ///< "Failed: take the board out"
    Leaving,               ///< "Board taken out…"
    FusesBurned,           ///< "eFuses burned"
    FusesNotBurned,        ///< "eFuses not burned"
};

/// @brief Everything a lane shows of its status.
struct LaneShow {
    int code = 1;  ///< the lane state code it stands for (ESP_FDL_STATEn)
    LaneLook look{};
    bool working = false;  ///< the bar is striped while the lane works
    LanePrompt prompt = LanePrompt::None;
    std::optional<std::chrono::system_clock::time_point> passedBefore;
    std::optional<int> pulledAt;  ///< Pulled: the write's share done

    bool operator==(const LaneShow& other) const {
        return code == other.code && prompt == other.prompt && working == other.working &&
               passedBefore == other.passedBefore && pulledAt == other.pulledAt &&
               std::string_view(look.background) == other.look.background;
    }
};

/// @brief How a lane status shows.
LaneShow laneShow(const LaneStatus& status);

/// @brief The show of a state code alone (an idle lane, a code set without a run).
LaneShow codeShow(int code);

}  // namespace vexlo::flashing
