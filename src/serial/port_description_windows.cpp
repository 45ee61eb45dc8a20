// The descriptions of the COM ports from SetupAPI: each present device of the Ports class, its
// "PortName" (COM5), its friendly name and its first hardware id.
#include <string>
#include <vector>

#include "serial/port_description.h"
#include "serial/windows_device_list.h"

namespace vexlo::serial {

void addSystemDescriptions(std::vector<PortDetails>& ports) {
    for (const WindowsDevice& device : presentDevices(&kPortsClass, nullptr)) {
        if (device.portName.empty())
            continue;
        for (PortDetails& port : ports) {
            if (port.device == device.portName)
                port.description = describeWindowsPort(device.friendlyName, device.hardwareId);
        }
    }
}

}  // namespace vexlo::serial
