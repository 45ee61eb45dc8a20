#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/no_port_hint.h"
#include "serial/sysfs_usb_adapters.h"

using namespace vexlo::serial;
namespace fs = std::filesystem;

namespace {

class SysfsFixture {
  public:
    SysfsFixture() {
        root_ = fs::temp_directory_path() / ("vexlo-no-port-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bus" / "usb" / "devices");
        fs::create_directories(root_ / "bus" / "usb" / "drivers");
    }
    ~SysfsFixture() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

    /// A USB device as the kernel shows it: its folder under devices/, linked from
    /// bus/usb/devices, one interface bound to the driver (none when empty) holding the tty
    /// folders given ("ttyUSB0", "tty/ttyACM0").
    void addDevice(const std::string& name, const std::string& vendor, const std::string& product,
                   const std::string& driver, const std::vector<std::string>& ttys) {
        const fs::path device = root_ / "devices" / "pci0000:00" / "usb1" / name;
        fs::create_directories(device);
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "idProduct") << product << "\n";
        const fs::path interface = device / (name + ":1.0");
        fs::create_directories(interface);
        if (!driver.empty()) {
            fs::create_directories(root_ / "bus" / "usb" / "drivers" / driver);
            fs::create_directory_symlink(root_ / "bus" / "usb" / "drivers" / driver,
                                         interface / "driver");
        }
        for (const std::string& tty : ttys)
            fs::create_directories(interface / tty);
        fs::create_directory_symlink(device, root_ / "bus" / "usb" / "devices" / name);
        // The interface is listed there too, as the kernel does.
        fs::create_directory_symlink(interface,
                                     root_ / "bus" / "usb" / "devices" / (name + ":1.0"));
    }

  private:
    fs::path root_;
};

const UsbSerialAdapter* find(const std::vector<UsbSerialAdapter>& adapters,
                             const std::string& chip) {
    for (const UsbSerialAdapter& adapter : adapters) {
        if (adapter.chip == chip)
            return &adapter;
    }
    return nullptr;
}

}  // namespace

// A CH340 that brltty claimed through usbfs has no ttyUSB; the hint names the chip and brltty.
TEST(NoPortHint, ACh340WithoutTtyOnTheBusPointsToBrltty) {
    SysfsFixture sysfs;
    sysfs.addDevice("1-0", "1d6b", "0002", "hub", {});  // a root hub: no serial chip
    sysfs.addDevice("1-1", "1a86", "7523", "usbfs", {});
    sysfs.addDevice("1-2", "10c4", "ea60", "cp210x", {"ttyUSB0"});
    sysfs.addDevice("1-3", "1a86", "55d4", "cdc_acm", {"tty/ttyACM0"});
    sysfs.addDevice("1-4", "0403", "6001", "", {});  // no driver took it

    const std::vector<UsbSerialAdapter> adapters = usbSerialAdapters(sysfs.root());
    ASSERT_EQ(adapters.size(), 4u);
    const struct {
        const char* chip;
        bool hasPort;
        const char* driver;
    } expected[] = {
        {"CH340", false, "usbfs"},
        {"CP210x", true, "cp210x"},
        {"CH9102", true, "cdc_acm"},
        {"FT232R", false, ""},
    };
    for (const auto& want : expected) {
        const UsbSerialAdapter* adapter = find(adapters, want.chip);
        ASSERT_NE(adapter, nullptr) << want.chip;
        EXPECT_EQ(adapter->hasPort, want.hasPort) << want.chip;
        EXPECT_EQ(adapter->interfaceDriver, want.driver) << want.chip;
    }

    NoPortFacts facts;
    facts.adapters = adapters;
    const NoPortHint hint = noPortHint(facts, HostSystem::Linux);
    EXPECT_EQ(hint.advice, std::vector<NoPortAdvice>{NoPortAdvice::RemoveBrltty});
    EXPECT_EQ(chipList(hint.chips), "CH340, FT232R");

    EXPECT_TRUE(usbSerialAdapters(sysfs.root() / "missing").empty());
}

TEST(NoPortHint, AdviceFollowsWhatTheSystemSees) {
    const UsbSerialAdapter ch340NoPort{"CH340", false, ""};
    const UsbSerialAdapter ch340Claimed{"CH340", false, "usbfs"};
    const UsbSerialAdapter cp210xWithPort{"CP210x", true, "cp210x"};
    using A = NoPortAdvice;
    const struct {
        const char* what;
        HostSystem system;
        NoPortFacts facts;
        std::vector<A> advice;
        std::string chips;
    } cases[] = {
        {"Windows, nothing seen", HostSystem::Windows, {}, {A::DataCable, A::InstallDriver}, ""},
        {"Windows, two CH340 and a CP210x with its port",
         HostSystem::Windows,
         {{ch340NoPort, cp210xWithPort, ch340NoPort}},
         {A::DriverMissing},
         "CH340"},
        {"Linux, nothing seen", HostSystem::Linux, {}, {A::DataCable}, ""},
        {"Linux, nothing seen, no dialout",
         HostSystem::Linux,
         {{}, false, false},
         {A::DataCable, A::JoinDialout},
         ""},
        {"Linux, CH340 without tty, brltty installed",
         HostSystem::Linux,
         {{ch340NoPort}, true, true},
         {A::RemoveBrltty},
         "CH340"},
        {"Linux, CH340 claimed by a program",
         HostSystem::Linux,
         {{ch340Claimed}},
         {A::RemoveBrltty},
         "CH340"},
        {"Linux, CH340 without tty, no brltty, no dialout",
         HostSystem::Linux,
         {{ch340NoPort}, false, false},
         {A::NoKernelDriver, A::JoinDialout},
         "CH340"},
        {"Linux, only a chip with its port",
         HostSystem::Linux,
         {{cp210xWithPort}},
         {A::DataCable},
         ""},
        {"macOS", HostSystem::MacOS, {}, {A::DataCable, A::InstallDriver}, ""},
    };
    for (const auto& c : cases) {
        const NoPortHint hint = noPortHint(c.facts, c.system);
        EXPECT_EQ(hint.advice, c.advice) << c.what;
        EXPECT_EQ(chipList(hint.chips), c.chips) << c.what;
    }
}
