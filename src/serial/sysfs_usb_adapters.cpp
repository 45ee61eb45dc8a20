#include "serial/sysfs_usb_adapters.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "serial/port_description.h"
#include "serial/sysfs_usb_facts.h"

namespace vexlo::serial {

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// usb-serial drivers put the tty's folder in the interface's (ttyUSB0), cdc-acm one level down
// (tty/ttyACM0).
bool interfaceHasTty(const fs::path& interface) {
    std::error_code error;
    for (fs::directory_iterator it(interface, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (startsWith(name, "ttyUSB") || startsWith(name, "ttyACM"))
            return true;
        if (name == "tty" && !fs::is_empty(it->path(), error) && !error)
            return true;
    }
    return false;
}

std::string driverOf(const fs::path& interface) {
    std::error_code error;
    const fs::path target = fs::read_symlink(interface / "driver", error);
    return error ? std::string() : target.filename().string();
}

}  // namespace

std::vector<UsbSerialAdapter> usbSerialAdapters(const fs::path& sysfsRoot) {
    std::vector<std::pair<std::string, UsbSerialAdapter>> found;  // by the device's bus place
    std::error_code error;
    for (fs::directory_iterator it(sysfsRoot / "bus" / "usb" / "devices", error), end;
         !error && it != end; it.increment(error)) {
        // Devices carry their ids; their interfaces ("1-1:1.0") and the root hubs' do not matter.
        const fs::path device = it->path();
        const std::string chip =
            usbSerialChip(readFirstLine(device / "idVendor"), readFirstLine(device / "idProduct"));
        if (chip.empty())
            continue;
        UsbSerialAdapter adapter;
        adapter.chip = chip;
        std::error_code listError;
        for (fs::directory_iterator child(device, listError), last; !listError && child != last;
             child.increment(listError)) {
            const std::string name = child->path().filename().string();
            if (name.find(':') == std::string::npos)
                continue;  // an attribute or a folder of the device itself
            // A program that claimed an interface (usbfs) matters most: it keeps the tty away.
            const std::string driver = driverOf(child->path());
            if (adapter.interfaceDriver.empty() || driver == "usbfs")
                adapter.interfaceDriver = driver.empty() ? adapter.interfaceDriver : driver;
            adapter.hasPort = adapter.hasPort || interfaceHasTty(child->path());
        }
        found.emplace_back(device.filename().string(), adapter);
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbSerialAdapter> adapters;
    for (auto& [place, adapter] : found)
        adapters.push_back(std::move(adapter));
    return adapters;
}

}  // namespace vexlo::serial
