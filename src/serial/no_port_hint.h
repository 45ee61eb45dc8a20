#pragma once

#include <string>
#include <vector>

namespace vexlo::serial {

/// @brief The systems whose port lists the advice speaks of.
enum class HostSystem { Windows, Linux, MacOS };

/// @brief The system this program was built for.
#if defined(_WIN32)
inline constexpr HostSystem kThisSystem = HostSystem::Windows;
#elif defined(__APPLE__)
inline constexpr HostSystem kThisSystem = HostSystem::MacOS;
#else
inline constexpr HostSystem kThisSystem = HostSystem::Linux;
#endif

/// @brief A USB serial bridge chip the system sees on its USB bus.
struct UsbSerialAdapter {
    std::string chip;      ///< e.g. "CH340", "CP210x"
    bool hasPort = false;  ///< a serial port (ttyUSB, ttyACM, COMn) stands for it
    /// Linux: the driver bound to its interfaces ("ch341", "cp210x"; "usbfs" when a program
    /// claimed one); empty when none is.
    std::string interfaceDriver;
};

/// @brief What the system tells about why its port list may be empty.
struct NoPortFacts {
    std::vector<UsbSerialAdapter> adapters;
    bool brlttyInstalled = false;    ///< Linux: the braille display service is installed
    bool mayOpenSerialPorts = true;  ///< Linux: root, or a member of the dialout group
};

/// @brief One piece of advice for an empty port list.
enum class NoPortAdvice {
    DataCable,       ///< nothing seen: a charge-only cable, an unpowered board
    InstallDriver,   ///< nothing seen: the chip's driver may be missing (Windows, macOS)
    DriverMissing,   ///< Windows: chips seen without a COM port, i.e. without their driver
    RemoveBrltty,    ///< Linux: chips seen without a tty, brltty takes them
    NoKernelDriver,  ///< Linux: chips seen without a tty, and no brltty to blame
    JoinDialout,     ///< Linux: the user may not open serial ports once they show
};

/// @brief Why a port list may be empty and what to do, in the order to tell it.
struct NoPortHint {
    std::vector<NoPortAdvice> advice;
    std::vector<std::string> chips;  ///< the chips seen without a port, each once, in order
};

/// @brief The advice for an empty port list on the system, from what the system tells.
NoPortHint noPortHint(const NoPortFacts& facts, HostSystem system = kThisSystem);

/// @brief The chips as one list for a sentence: "CH340", "CH340, CP210x".
std::string chipList(const std::vector<std::string>& chips);

/// @brief What this system tells now (sysfs and the user's groups on Linux, the device list on
/// Windows).
NoPortFacts systemNoPortFacts();

}  // namespace vexlo::serial
