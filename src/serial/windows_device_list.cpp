#include "serial/windows_device_list.h"

#include <setupapi.h>  // after windows.h

namespace vexlo::serial {

// Spelled out so that no GUID library needs linking.
const GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

namespace {

std::string narrow(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<std::size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

// A string (or the first string of a string list) property of the device.
std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 4,
                                           nullptr)) {
        return {};
    }
    if (type != REG_SZ && type != REG_MULTI_SZ)
        return {};
    return narrow(buffer);
}

// The port's name in the device's own registry key, which its driver writes.
std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[256] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return narrow(name);
}

}  // namespace

std::vector<WindowsDevice> presentDevices(const GUID* setupClass, const wchar_t* enumerator) {
    std::vector<WindowsDevice> devices;
    const DWORD flags = DIGCF_PRESENT | (setupClass == nullptr ? DIGCF_ALLCLASSES : 0);
    HDEVINFO set = SetupDiGetClassDevsW(setupClass, enumerator, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        devices.push_back({portNameOf(set, info), deviceProperty(set, info, SPDRP_FRIENDLYNAME),
                           deviceProperty(set, info, SPDRP_HARDWAREID)});
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

}  // namespace vexlo::serial
