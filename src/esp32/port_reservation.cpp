#include "esp32/port_reservation.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "esp32/chip_tool.h"

namespace vexlo::flashing {

namespace {

struct BusyPorts {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> devices;
};

BusyPorts& busyPorts() {
    // Never destroyed: a detached worker may still give its port back while the process exits.
    static BusyPorts* const ports = new BusyPorts();
    return *ports;
}

}  // namespace

PortReservation::PortReservation(const std::string& device, const ToolOutput& output,
                                 std::chrono::milliseconds patience)
    : device_(device) {
    BusyPorts& ports = busyPorts();
    std::unique_lock lock(ports.mutex);
    if (ports.devices.count(device)) {
        output.line("Waiting for " + device + ": another job is using it...");
        const bool free =
            ports.released.wait_for(lock, patience, [&] { return !ports.devices.count(device); });
        if (!free)
            throw FatalError("The port " + device + " stays busy with another job");
    }
    ports.devices.insert(device);
}

PortReservation::~PortReservation() {
    BusyPorts& ports = busyPorts();
    {
        std::lock_guard lock(ports.mutex);
        ports.devices.erase(device_);
    }
    ports.released.notify_all();
}

}  // namespace vexlo::flashing
