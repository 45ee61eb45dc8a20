#include "flashing/lane_display.h"

#include "flashing/lane_states.h"

namespace vexlo::flashing {

namespace {

constexpr const char* kGreen = "#39d919";
constexpr const char* kRed = "#ff0000";

}  // namespace

std::optional<LaneLook> laneLook(int code) {
    switch (code) {
        case ESP_DL_IDLE:
            return LaneLook{"空闲中", kGreen};
        case ESP_DL_DOWNLOADING:
            return LaneLook{"下载中", kGreen};
        case ESP_DL_FAIL:
            return LaneLook{"失败", kRed};
        case ESP_DL_CONNECT_ERROR:
            return LaneLook{"连接错误", kRed};
        case ESP_DL_FINISH:
            return LaneLook{"完成", kGreen};
        case ESP_BURN_CHECKING:
            return LaneLook{"检测熔丝中", kGreen};
        case ESP_BURN_FAIL:
            return LaneLook{"熔丝失败", kRed};
        case ESP_BURN_FINISH:
            return LaneLook{"熔丝完成", kGreen};
        case ESP_BURN_BURNED:
            return LaneLook{"已熔丝", kGreen};
        default:
            return std::nullopt;
    }
}

}  // namespace vexlo::flashing
