#include "serial/port_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vexlo::serial {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string extraPortsText() {
#ifdef _WIN32
    const wchar_t* name = L"VEXLO_EXTRA_PORTS";
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring wide(size, L'\0');
    size = GetEnvironmentVariableW(name, wide.data(), size);
    wide.resize(size);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes,
                        nullptr, nullptr);
    return text;
#else
    const char* value = std::getenv(kExtraPortsVariable);
    return value == nullptr ? std::string() : std::string(value);
#endif
}

}  // namespace

bool portNameLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            std::size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            std::string_view numberA = a.substr(startA, endA - startA);
            std::string_view numberB = b.substr(startB, endB - startB);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;  // equal as numbers ("COM01", "COM1"): a fixed order all the same
}

std::vector<std::string> orderPortNames(std::vector<std::string> names, bool keepCom1) {
    std::erase_if(names, [&](const std::string& name) {
        return name.empty() || (name == "COM1" && !keepCom1);
    });
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return portNameLess(a, b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> splitPortNames(std::string_view text, char separator) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            names.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::vector<std::string> serialPortList() {
    std::vector<std::string> names = systemSerialPorts();
    for (std::string& extra : splitPortNames(extraPortsText(), kPortListSeparator)) {
        names.push_back(std::move(extra));
    }
    const bool hasCom1 = std::find(names.begin(), names.end(), "COM1") != names.end();
    return orderPortNames(std::move(names), hasCom1 && systemCom1IsUsbAdapter());
}

bool isUsbSerialAdapter(std::string_view friendlyName, std::string_view hardwareId) {
    const auto upper = [](std::string_view text) {
        std::string result(text);
        for (char& c : result)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return result;
    };
    const std::string id = upper(hardwareId);
    for (std::string_view bus : {"USB\\", "FTDIBUS\\", "USBSER\\", "SILABSER\\"}) {
        if (id.rfind(bus, 0) == 0)
            return true;
    }
    if (id.find("VID_") != std::string::npos)
        return true;
    return upper(friendlyName).find("USB") != std::string::npos;
}

}  // namespace vexlo::serial
