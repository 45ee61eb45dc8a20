#include <system_error>

#include "serial/port_description.h"
#include "serial/sysfs_usb_facts.h"

namespace vexlo::serial {

void addSystemDescriptions(std::vector<PortDetails>& ports) {
#if defined(__linux__)
    for (PortDetails& port : ports) {
        std::error_code error;
        const std::filesystem::path device = std::filesystem::canonical(port.device, error);
        if (error)
            continue;
        if (auto facts = usbFactsOfTty("/sys", device.filename().string()))
            port.description = describeUsbDevice(*facts);
        port.byIdName = linkNameTo("/dev/serial/by-id", device);
    }
#else
    (void)ports;  // macOS: the device names (cu.usbserial-…) say enough
#endif
}

}  // namespace vexlo::serial
