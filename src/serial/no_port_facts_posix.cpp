#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "serial/no_port_hint.h"
#include "serial/sysfs_usb_adapters.h"

namespace vexlo::serial {

namespace {

[[maybe_unused]] bool userMayOpenSerialPorts() {
    if (geteuid() == 0)
        return true;
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr)
        return true;  // a system without the group grants the ports some other way
    if (getegid() == dialout->gr_gid)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (gid_t gid : groups) {
            if (gid == dialout->gr_gid)
                return true;
        }
    }
    return false;
}

[[maybe_unused]] bool brlttyInstalled() {
    std::error_code error;
    for (const char* program : {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"}) {
        if (std::filesystem::exists(program, error))
            return true;
    }
    return false;
}

}  // namespace

NoPortFacts systemNoPortFacts() {
    NoPortFacts facts;
#if defined(__linux__)
    facts.adapters = usbSerialAdapters("/sys");
    facts.brlttyInstalled = brlttyInstalled();
    facts.mayOpenSerialPorts = userMayOpenSerialPorts();
#endif
    return facts;
}

}  // namespace vexlo::serial
