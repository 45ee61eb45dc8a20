// The bounds tool's start-up path file "jsonFile.json": any content gives a path or a reason,
// and a path found is the file's "prjPath" string.
#include <nlohmann/json.hpp>

#include <cstdint>

#include "fuzz_check.h"
#include "gcode/startup_path_file.h"
#include "scratch_folder.h"

using namespace vexlo::gcode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = scratchFolder() / kStartupPathFileName;
    writeWhole(file, data, size);
    const StartupPath found = readStartupPath(file);
    FUZZ_CHECK(found.status != StartupPath::Status::Absent, "the file is there");
    if (found.status == StartupPath::Status::Unusable) {
        FUZZ_CHECK(!found.reason.empty(), "an unusable file says why");
        return 0;
    }
    FUZZ_CHECK(found.path.find('\0') == std::string::npos, "no NUL in a path");
    const auto document = nlohmann::json::parse(data, data + size, nullptr, false);
    FUZZ_CHECK(document.is_object() && document["prjPath"] == found.path,
               "the path is the file's prjPath");
    return 0;
}
