#include <windows.h>

#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/windows_device_list.h"

namespace vexlo::serial {

bool systemCom1IsUsbAdapter() {
    for (const WindowsDevice& device : presentDevices(&kPortsClass, nullptr)) {
        if (device.portName == "COM1")
            return isUsbSerialAdapter(device.friendlyName, device.hardwareId);
    }
    return false;
}

std::vector<std::string> systemSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        DWORD nameSize = 512;
        wchar_t data[512];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        LONG result = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::size_t length = dataSize / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0')
            --length;
        int bytes = WideCharToMultiByte(CP_UTF8, 0, data, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
        std::string port(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, data, static_cast<int>(length), port.data(), bytes, nullptr,
                            nullptr);
        if (!port.empty())
            ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace vexlo::serial
