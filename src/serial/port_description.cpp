#include "serial/port_description.h"

#include <algorithm>
#include <cctype>

#include "serial/port_announcement.h"
#include "serial/port_list.h"

namespace vexlo::serial {

namespace {

struct KnownChip {
    const char* vendorId;
    const char* productId;
    const char* name;
};

// The USB serial bridges found on laser controller boards and ESP32 boards, and a few more.
constexpr KnownChip kKnownChips[] = {
    {"1a86", "7523", "CH340"},  {"1a86", "5523", "CH341"},
    {"1a86", "55d4", "CH9102"}, {"1a86", "55d3", "CH343"},
    {"10c4", "ea60", "CP210x"}, {"10c4", "ea70", "CP2105"},
    {"10c4", "ea71", "CP2108"}, {"0403", "6001", "FT232R"},
    {"0403", "6010", "FT2232"}, {"0403", "6011", "FT4232"},
    {"0403", "6014", "FT232H"}, {"0403", "6015", "FT231X"},
    {"067b", "2303", "PL2303"}, {"303a", "1001", "ESP32 USB-Serial/JTAG"},
};

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    return lower(text).find(lower(part)) != std::string::npos;
}

// The name with the chip added where the name does not tell it ("CP210x" is told by "CP2102").
std::string withChip(std::string name, const std::string& chip) {
    if (chip.empty())
        return name;
    std::string_view stem = chip;
    if (stem.back() == 'x')
        stem.remove_suffix(1);
    if (name.empty())
        return chip;
    if (containsNoCase(name, stem))
        return name;
    return name + " (" + chip + ")";
}

// The four hex digits after "VID_" or "PID_" in a hardware id.
std::string idAfter(std::string_view hardwareId, std::string_view mark) {
    const std::string upper = [&] {
        std::string text(hardwareId);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    const std::size_t at = upper.find(mark);
    if (at == std::string::npos || at + mark.size() + 4 > upper.size())
        return {};
    std::string id = lower(hardwareId.substr(at + mark.size(), 4));
    if (!std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(c) != 0; }))
        return {};
    return id;
}

}  // namespace

std::string usbSerialChip(std::string_view vendorId, std::string_view productId) {
    const std::string vendor = lower(trimmed(vendorId));
    const std::string product = lower(trimmed(productId));
    for (const KnownChip& chip : kKnownChips) {
        if (vendor == chip.vendorId && product == chip.productId)
            return chip.name;
    }
    return {};
}

std::string usbSerialChipNamedIn(std::string_view description) {
    // The longest name first: "CH9102" before a shorter name it might contain.
    std::string_view found;
    for (const KnownChip& chip : kKnownChips) {
        const std::string_view name = chip.name;
        if (name.size() > found.size() && containsNoCase(description, name))
            found = name;
    }
    if (found.empty() && containsNoCase(description, "CP21"))
        found = "CP210x";
    return std::string(found);
}

std::string describeUsbDevice(const UsbDeviceFacts& facts) {
    const std::string manufacturer(trimmed(facts.manufacturer));
    const std::string product(trimmed(facts.product));
    std::string name = product;
    if (!manufacturer.empty() && lower(product).rfind(lower(manufacturer), 0) != 0)
        name = product.empty() ? manufacturer : manufacturer + " " + product;
    name = withChip(name, usbSerialChip(facts.vendorId, facts.productId));
    if (name.empty() && !trimmed(facts.vendorId).empty()) {
        name = "USB " + lower(trimmed(facts.vendorId)) + ":" + lower(trimmed(facts.productId));
    }
    return name;
}

UsbDeviceFacts usbIdsOfHardwareId(std::string_view hardwareId) {
    UsbDeviceFacts facts;
    facts.vendorId = idAfter(hardwareId, "VID_");
    facts.productId = idAfter(hardwareId, "PID_");
    return facts;
}

std::string describeWindowsPort(std::string_view friendlyName, std::string_view hardwareId) {
    std::string_view name = trimmed(friendlyName);
    // "USB-SERIAL CH340 (COM5)": the port's own name is already in the list.
    if (!name.empty() && name.back() == ')') {
        const std::size_t open = name.rfind('(');
        if (open != std::string_view::npos) {
            const std::string inside = lower(name.substr(open + 1, name.size() - open - 2));
            if (inside.rfind("com", 0) == 0 || inside.rfind("lpt", 0) == 0)
                name = trimmed(name.substr(0, open));
        }
    }
    const UsbDeviceFacts ids = usbIdsOfHardwareId(hardwareId);
    return withChip(std::string(name), usbSerialChip(ids.vendorId, ids.productId));
}

std::string portSummary(const PortDetails& port) {
    std::string text = port.device;
    if (!port.description.empty())
        text += " - " + port.description;
    if (!port.byIdName.empty())
        text += " - " + port.byIdName;
    return text;
}

std::string portItemLabel(const PortDetails& port) {
    std::string_view device = port.device;
    if (device.rfind("/dev/", 0) == 0 && device.size() > 5)
        device.remove_prefix(5);
    std::string label(device);
    if (!port.description.empty())
        label += " \xE2\x80\x93 " + port.description;
    return label;
}

std::vector<PortDetails> describedPortList() {
    return describePorts(serialPortList());
}

std::vector<PortDetails> describePorts(std::vector<std::string> devices) {
    std::vector<PortDetails> ports;
    for (std::string& device : devices)
        ports.push_back(PortDetails{std::move(device), {}, {}});
    addSystemDescriptions(ports);
    for (PortDetails& port : ports) {
        if (port.description.empty())
            port.description = announcedDescription(port.device);
    }
    return ports;
}

}  // namespace vexlo::serial
