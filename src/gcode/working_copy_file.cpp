#include "gcode/working_copy_file.h"

#include <atomic>
#include <string>
#include <system_error>

#include "gcode/bounds_scan.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vexlo::gcode {

namespace {

std::atomic<unsigned> madeSoFar = 0;

long processId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace

WorkingCopyFile::WorkingCopyFile() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    path_ = folder / ("vexlo-" + std::to_string(processId()) + "-" +
                      std::to_string(madeSoFar.fetch_add(1)) + "-" + kWorkingCopyName);
}

WorkingCopyFile::~WorkingCopyFile() {
    remove();
}

void WorkingCopyFile::remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace vexlo::gcode
