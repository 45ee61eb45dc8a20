#include "serial/sysfs_usb_facts.h"

#include <fstream>
#include <system_error>

namespace vexlo::serial {

namespace fs = std::filesystem;

std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<UsbDeviceFacts> usbFactsOfTty(const fs::path& sysfsRoot, const std::string& ttyName) {
    std::error_code error;
    fs::path folder = fs::canonical(sysfsRoot / "class" / "tty" / ttyName / "device", error);
    if (error)
        return std::nullopt;
    // The USB device sits at most a few levels above the tty's own device.
    for (int level = 0; level < 4 && folder.has_relative_path(); ++level) {
        if (fs::exists(folder / "idVendor", error)) {
            UsbDeviceFacts facts;
            facts.vendorId = readFirstLine(folder / "idVendor");
            facts.productId = readFirstLine(folder / "idProduct");
            facts.manufacturer = readFirstLine(folder / "manufacturer");
            facts.product = readFirstLine(folder / "product");
            return facts;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::string linkNameTo(const fs::path& folder, const fs::path& device) {
    std::error_code error;
    const fs::path target = fs::canonical(device, error);
    if (error)
        return {};
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == target && !linkError)
            return it->path().filename().string();
    }
    return {};
}

}  // namespace vexlo::serial
