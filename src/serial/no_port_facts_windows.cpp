// What Windows tells about an empty port list: the USB serial chips in its device list, and
// whether a COM port stands for each. A chip whose driver is missing is listed under USB with
// no port.
#include <algorithm>
#include <string>
#include <vector>

#include "serial/no_port_hint.h"
#include "serial/port_description.h"
#include "serial/windows_device_list.h"

namespace vexlo::serial {

namespace {

std::string chipOf(const WindowsDevice& device) {
    const UsbDeviceFacts ids = usbIdsOfHardwareId(device.hardwareId);
    return usbSerialChip(ids.vendorId, ids.productId);
}

}  // namespace

NoPortFacts systemNoPortFacts() {
    // Chips with a port, by the ports' own hardware ids (FTDI's are FTDIBUS\..., not USB\...).
    std::vector<std::string> chipsWithPort;
    for (const WindowsDevice& port : presentDevices(&kPortsClass, nullptr)) {
        if (!port.portName.empty())
            chipsWithPort.push_back(chipOf(port));
    }
    NoPortFacts facts;
    for (const WindowsDevice& device : presentDevices(nullptr, L"USB")) {
        UsbSerialAdapter adapter;
        adapter.chip = chipOf(device);
        if (adapter.chip.empty())
            continue;
        adapter.hasPort = !device.portName.empty() ||
                          std::find(chipsWithPort.begin(), chipsWithPort.end(), adapter.chip) !=
                              chipsWithPort.end();
        facts.adapters.push_back(adapter);
    }
    return facts;
}

}  // namespace vexlo::serial
