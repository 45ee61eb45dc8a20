#include <system_error>

#include "esp32/program_location.h"

namespace vexlo::flashing {

std::filesystem::path runningProgramFile() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
}

}  // namespace vexlo::flashing
