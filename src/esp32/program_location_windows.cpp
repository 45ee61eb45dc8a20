#include <windows.h>

#include <vector>

#include "esp32/program_location.h"

namespace vexlo::flashing {

std::filesystem::path runningProgramFile() {
    std::vector<wchar_t> name(MAX_PATH);
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        if (length < name.size())
            return std::filesystem::path(std::wstring(name.data(), length));
        name.resize(name.size() * 2);  // truncated: try a longer buffer
    }
}

}  // namespace vexlo::flashing
