#include "app/local_time.h"

namespace vexlo::app {

std::tm localTimeParts(std::time_t moment) {
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &moment);
#else
    localtime_r(&moment, &parts);
#endif
    return parts;
}

}  // namespace vexlo::app
