#include "flashing/production_lanes.h"

#include <stdexcept>
#include <string>

namespace vexlo::flashing {

ProductionLanes::ProductionLanes() {
    // Lane n starts as last shown n, so that the first refresh draws lanes 2 to 4 anew.
    for (int lane = 1; lane <= kLanes; ++lane) {
        lane_(lane).show = codeShow(ESP_DL_IDLE);
        lane_(lane).shown = codeShow(lane);
    }
}

ProductionLanes::Lane& ProductionLanes::lane_(int lane) {
    if (lane < 1 || lane > kLanes)
        throw std::out_of_range("no production lane " + std::to_string(lane));
    return lanes_[static_cast<std::size_t>(lane - 1)];
}

const ProductionLanes::Lane& ProductionLanes::lane_(int lane) const {
    return const_cast<ProductionLanes*>(this)->lane_(lane);
}

void ProductionLanes::setState(int lane, int code) {
    lane_(lane).status = LaneStatus{};
    lane_(lane).show = codeShow(code);
}

void ProductionLanes::setStatus(int lane, const LaneStatus& status) {
    lane_(lane).status = status;
    lane_(lane).show = laneShow(status);
}

ProductionLanes::Refresh ProductionLanes::refresh() {
    Refresh result;
    bool writing = false;
    for (int number = 1; number <= kLanes; ++number) {
        Lane& lane = lane_(number);
        if (!(lane.show == lane.shown))
            result.repaints.push_back({number, lane.show, lane.shown.code});
        lane.shown = lane.show;
        writing = writing || lane.show.code == ESP_DL_DOWNLOADING;
    }
    result.enableButtons = !writing;
    return result;
}

}  // namespace vexlo::flashing
