#include "gcode/startup_path_file.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "gcode/byte_file.h"

namespace vexlo::gcode {

namespace fs = std::filesystem;

namespace {

// The file holds one path; anything much larger is not such a file.
constexpr std::size_t kLargestFile = 1 << 20;

StartupPath unusable(std::string reason) {
    StartupPath result;
    result.status = StartupPath::Status::Unusable;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

StartupPath readStartupPath(const fs::path& file) {
    std::error_code error;
    fs::file_status status = fs::status(file, error);
    if (!fs::exists(status))
        return {};
    if (fs::is_directory(status))
        return unusable("it is a folder");

    ByteFile in;
    if (!in.open(file, ByteFile::Mode::Read))
        return unusable(in.error());
    std::string text;
    char buffer[65536];
    while (std::size_t got = in.read(buffer, sizeof buffer)) {
        text.append(buffer, got);
        if (text.size() > kLargestFile)
            return unusable("it is too large");
    }
    if (in.failed())
        return unusable(in.error());

    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        return unusable("it is not JSON");
    if (!document.is_object())
        return unusable("it is not a JSON object");
    auto entry = document.find("prjPath");
    if (entry == document.end())
        return unusable("it has no \"prjPath\"");
    if (!entry->is_string())
        return unusable("\"prjPath\" is not a string");
    std::string path = entry->get<std::string>();
    if (path.find('\0') != std::string::npos)
        return unusable("\"prjPath\" holds a NUL character");

    StartupPath result;
    result.status = StartupPath::Status::Found;
    result.path = std::move(path);
    return result;
}

}  // namespace vexlo::gcode
