#pragma once

#include <array>
#include <vector>

#include "flashing/lane_cycle.h"
#include "flashing/lane_display.h"
#include "flashing/lane_states.h"

namespace vexlo::flashing {

/// @brief What the production window's four lanes show, without the window: each lane's status,
/// the state code it stands for, and what each status button showed last, so that a lane
/// refresh repaints only the lanes that changed.
///
/// Lanes are numbered 1 to 4. All of it lives on the GUI thread.
class ProductionLanes {
  public:
    static constexpr int kLanes = 4;

    ProductionLanes();

    /// @brief The lane's state code (ESP_FDL_STATE1 .. ESP_FDL_STATE4).
    int state(int lane) const { return lane_(lane).show.code; }
    /// @brief Shows a state code alone (no run behind it).
    void setState(int lane, int code);
    /// @brief Shows a lane run's status.
    void setStatus(int lane, const LaneStatus& status);
    const LaneStatus& status(int lane) const { return lane_(lane).status; }
    /// @brief What the lane is to show.
    const LaneShow& show(int lane) const { return lane_(lane).show; }
    /// @brief The code last shown on the lane's status button (ESP_FDL_STATE_OLD_n).
    int lastShown(int lane) const { return lane_(lane).shown.code; }

    /// @brief The window-level state (ESP_FDL_STATE): shown nowhere.
    int windowState = ESP_DL_IDLE;
    /// @brief Whether the last run started writes (Start) or checked eFuses alone.
    bool writeAfterBurn = false;

    /// @brief One lane to show anew.
    struct Repaint {
        int lane;
        LaneShow show;
        int old;  ///< the code shown before
    };
    /// @brief What a lane refresh does: the lanes whose show changed, and whether the action
    /// buttons are to be enabled (no lane shown writing).
    struct Refresh {
        std::vector<Repaint> repaints;
        bool enableButtons = false;
    };
    /// @brief The lane refresh's bookkeeping: every lane's show becomes its last-shown one.
    Refresh refresh();

  private:
    struct Lane {
        LaneStatus status;
        LaneShow show;
        LaneShow shown;
    };

    Lane& lane_(int lane);
    const Lane& lane_(int lane) const;

    std::array<Lane, kLanes> lanes_;
};

}  // namespace vexlo::flashing
