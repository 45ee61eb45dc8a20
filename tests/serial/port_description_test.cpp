#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "serial/port_announcement.h"
#include "serial/port_description.h"
#include "serial/sysfs_serial_ttys.h"
#include "serial/sysfs_usb_facts.h"
#include "support/sim_process.h"

using namespace vexlo::serial;
namespace fs = std::filesystem;

namespace {

/// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("vexlo-ports-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    static inline int counter_ = 0;
    fs::path path_;
};

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A sysfs sample: the USB device's attribute files (as the kernel writes them, with a line end)
// and the folder of the tty's own device below it.
struct SysfsSample {
    const char* what;
    const char* tty;
    std::map<std::string, std::string> usbAttributes;  // empty: no USB device behind the tty
    const char* ttyDeviceBelowUsb;                     // path of the tty's device
    std::optional<std::string> expected;
};

}  // namespace

TEST(PortDescription, DescribesTheUsbDeviceBehindATtyFromSysfs) {
    const SysfsSample samples[] = {
        {"CH340, usb-serial driver, no manufacturer string",
         "ttyUSB0",
         {{"idVendor", "1a86\n"}, {"idProduct", "7523\n"}, {"product", "USB Serial\n"}},
         "1-1:1.0/ttyUSB0",
         "USB Serial (CH340)"},
        {"CP2102: the product string names the chip",
         "ttyUSB1",
         {{"idVendor", "10c4\n"},
          {"idProduct", "ea60\n"},
          {"manufacturer", "Silicon Labs\n"},
          {"product", "CP2102 USB to UART Bridge Controller\n"}},
         "1-2:1.0/ttyUSB1",
         "Silicon Labs CP2102 USB to UART Bridge Controller"},
        {"FT232R",
         "ttyUSB2",
         {{"idVendor", "0403\n"},
          {"idProduct", "6001\n"},
          {"manufacturer", "FTDI\n"},
          {"product", "FT232R USB UART\n"}},
         "1-3:1.0/ttyUSB2",
         "FTDI FT232R USB UART"},
        {"CH9102 on the ACM driver: the interface's parent is the device",
         "ttyACM0",
         {{"idVendor", "1a86\n"}, {"idProduct", "55d4\n"}, {"product", "USB Single Serial\n"}},
         "1-4:1.0",
         "USB Single Serial (CH9102)"},
        {"product starting with the manufacturer's name is not doubled",
         "ttyACM1",
         {{"idVendor", "2e8a\n"},
          {"idProduct", "000a\n"},
          {"manufacturer", "Raspberry Pi\n"},
          {"product", "Raspberry Pi Pico\n"}},
         "1-5:1.0",
         "Raspberry Pi Pico"},
        {"an unknown device without strings: its ids",
         "ttyACM2",
         {{"idVendor", "1234\n"}, {"idProduct", "ABCD\n"}},
         "1-6:1.0",
         "USB 1234:abcd"},
        {"a UART of the board itself: no USB device, no description",
         "ttyS4",
         {},
         "serial8250/tty/ttyS4",
         std::nullopt},
    };
    TempFolder sysfs;
    for (const SysfsSample& sample : samples) {
        SCOPED_TRACE(sample.what);
        fs::path usbDevice = sysfs.path() / "devices" / "pci0000:00" / "usb1" / sample.tty;
        if (sample.usbAttributes.empty())
            usbDevice = sysfs.path() / "devices" / "platform";
        for (const auto& [name, text] : sample.usbAttributes)
            writeFile(usbDevice / name, text);
        const fs::path ttyDevice = usbDevice / sample.ttyDeviceBelowUsb;
        fs::create_directories(ttyDevice);
        fs::create_directories(sysfs.path() / "class" / "tty" / sample.tty);
        fs::create_directory_symlink(ttyDevice,
                                     sysfs.path() / "class" / "tty" / sample.tty / "device");

        const std::optional<UsbDeviceFacts> facts = usbFactsOfTty(sysfs.path(), sample.tty);
        ASSERT_EQ(facts.has_value(), sample.expected.has_value());
        if (facts) {
            EXPECT_EQ(describeUsbDevice(*facts), *sample.expected);
        }
    }
    EXPECT_FALSE(usbFactsOfTty(sysfs.path(), "ttyUSB9").has_value()) << "no such tty";
}

TEST(PortDescription, DescribesAWindowsPortFromItsFriendlyNameAndHardwareId) {
    struct Sample {
        const char* friendlyName;
        const char* hardwareId;
        const char* expected;
    };
    const Sample samples[] = {
        {"USB-SERIAL CH340 (COM5)", "USB\\VID_1A86&PID_7523&REV_0264", "USB-SERIAL CH340"},
        {"Silicon Labs CP210x USB to UART Bridge (COM3)", "USB\\VID_10C4&PID_EA60&REV_0100",
         "Silicon Labs CP210x USB to UART Bridge"},
        // The FTDI driver's generic name: the chip comes from the hardware id.
        {"USB Serial Port (COM7)", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
         "USB Serial Port (FT232R)"},
        {"USB Serial Device (COM12)", "USB\\VID_303A&PID_1001&MI_00",
         "USB Serial Device (ESP32 USB-Serial/JTAG)"},
        {"Communications Port (COM1)", "ACPI\\PNP0501", "Communications Port"},
        {"Bluetooth Link (Serial) ", "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}",
         "Bluetooth Link (Serial)"},  // a bracket that is not the port's name stays
        {"", "USB\\VID_1A86&PID_7523", "CH340"},
        {"", "USB\\VID_1A86&PID_75", ""},  // cut short: no ids
        {"", "", ""},
    };
    for (const Sample& sample : samples) {
        EXPECT_EQ(describeWindowsPort(sample.friendlyName, sample.hardwareId), sample.expected)
            << sample.friendlyName << " / " << sample.hardwareId;
    }
}

TEST(PortDescription, SummaryLineAndByIdName) {
    EXPECT_EQ(portSummary({"COM5", "USB-SERIAL CH340", ""}), "COM5 - USB-SERIAL CH340");
    EXPECT_EQ(portSummary({"/dev/ttyUSB0", "USB Serial (CH340)", "usb-1a86_USB_Serial-if00-port0"}),
              "/dev/ttyUSB0 - USB Serial (CH340) - usb-1a86_USB_Serial-if00-port0");
    EXPECT_EQ(portSummary({"/dev/pts/3", "", ""}), "/dev/pts/3");

    TempFolder dev;
    writeFile(dev.path() / "ttyUSB0", "");
    writeFile(dev.path() / "ttyUSB1", "");
    fs::create_directories(dev.path() / "by-id");
    fs::create_symlink("../ttyUSB0", dev.path() / "by-id" / "usb-1a86_USB_Serial-if00-port0");
    EXPECT_EQ(linkNameTo(dev.path() / "by-id", dev.path() / "ttyUSB0"),
              "usb-1a86_USB_Serial-if00-port0");
    EXPECT_EQ(linkNameTo(dev.path() / "by-id", dev.path() / "ttyUSB1"), "");
    EXPECT_EQ(linkNameTo(dev.path() / "missing", dev.path() / "ttyUSB0"), "");
}

// A port list item names the port as its users know it and says what is behind it.
TEST(PortDescription, ItemLabelsNameThePortAndWhatItIs) {
    const struct {
        PortDetails port;
        std::string expected;
    } cases[] = {
        {{"COM3", "USB-SERIAL CH340", ""}, "COM3 \u2013 USB-SERIAL CH340"},
        {{"COM12", "", ""}, "COM12"},
        {{"/dev/ttyUSB0", "CH340", "usb-1a86_USB_Serial-if00-port0"}, "ttyUSB0 \u2013 CH340"},
        {{"/dev/ttyACM1", "", ""}, "ttyACM1"},
        {{"/dev/pts/3", "simulated ESP32", ""}, "pts/3 \u2013 simulated ESP32"},
        {{"/tmp/boards/ttyBOARD", "simulated board", ""},
         "/tmp/boards/ttyBOARD \u2013 simulated board"},
        {{"/dev/", "", ""}, "/dev/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portItemLabel(c.port), c.expected) << c.port.device;
}

// The tty class of sysfs: ports have a device behind them; a UART placeholder ("type" 0) that
// the serial core registers without hardware is no port.
TEST(PortList, TakesTtysWithADeviceLessUartPlaceholders) {
    TempFolder sysfs;
    const fs::path tty = sysfs.path() / "class" / "tty";
    const struct {
        const char* name;
        bool device;
        const char* type;  // nullptr: no type attribute (not a UART of the serial core)
        bool listed;
    } cases[] = {
        {"ttyS0", true, "0\n", false},  // placeholder: no UART answered
        {"ttyS1", true, "4\n", true},   // a 16550A
        {"ttyS31", true, "0", false},       {"ttyUSB0", true, nullptr, true},  // usb-serial
        {"ttyACM0", true, nullptr, true},   {"ttyAMA0", true, "91\n", true},
        {"tty0", false, nullptr, false},  // consoles and the like have no device
        {"console", false, nullptr, false}, {"ptmx", false, nullptr, false},
    };
    for (const auto& c : cases) {
        fs::create_directories(tty / c.name);
        if (c.device)
            fs::create_directories(tty / c.name / "device");
        if (c.type != nullptr)
            writeFile(tty / c.name / "type", c.type);
    }
    std::vector<std::string> names = serialTtyNames(sysfs.path());
    for (const auto& c : cases) {
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), c.listed ? 1 : 0) << c.name;
    }
    EXPECT_TRUE(serialTtyNames(sysfs.path() / "missing").empty());
}

// The simulators announce their ptys; an announcement ends with its owner.
TEST(PortDescription, SimulatedBoardsAreAnnounced) {
    TempFolder runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved == nullptr ? "" : saved;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    {
        vexlo::testing::SimProcess board("vexlo-board-sim", {});
        setenv("VEXLO_EXTRA_PORTS", board.devicePath().c_str(), 1);
        bool found = false;
        for (const PortDetails& port : describedPortList()) {
            if (port.device == board.devicePath()) {
                found = true;
                EXPECT_EQ(port.description, "simulated board");
                EXPECT_EQ(portSummary(port), board.devicePath() + " - simulated board");
            }
        }
        EXPECT_TRUE(found);
        board.stop();
        EXPECT_EQ(announcedDescription(board.devicePath()), "") << "gone with the simulator";
    }
    {
        // A process that died without removing its announcement is not believed.
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        writeFile(announcementFolder() / "_dev_pts_999", std::to_string(child) + "\nghost\n");
        EXPECT_EQ(announcedDescription("/dev/pts/999"), "");
        const PortAnnouncement own("/dev/pts/999", "simulated ESP32");
        EXPECT_EQ(announcedDescription("/dev/pts/999"), "simulated ESP32");
    }
    EXPECT_EQ(announcedDescription("/dev/pts/999"), "");
    unsetenv("VEXLO_EXTRA_PORTS");
    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
