#include "app/exit_waits.h"

#include <mutex>
#include <vector>

namespace vexlo::app {

namespace {

std::mutex& waitsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ExitWait>& waits() {
    static std::vector<ExitWait> list;
    return list;
}

}  // namespace

void addExitWait(ExitWait wait) {
    std::lock_guard lock(waitsMutex());
    waits().push_back(std::move(wait));
}

void runExitWaits() {
    std::vector<ExitWait> list;
    {
        std::lock_guard lock(waitsMutex());
        list.swap(waits());
    }
    for (const ExitWait& wait : list)
        wait();
}

}  // namespace vexlo::app
