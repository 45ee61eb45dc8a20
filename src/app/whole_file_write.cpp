#include "app/whole_file_write.h"

#include <fstream>
#include <system_error>

namespace vexlo::app {

bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path partial = file;
    partial += ".part";
    bool written = false;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        written = static_cast<bool>(out);
    }
    std::error_code error;
    if (written)
        std::filesystem::rename(partial, file, error);
    if (written && !error)
        return true;
    std::filesystem::remove(partial, error);
    return false;
}

}  // namespace vexlo::app
