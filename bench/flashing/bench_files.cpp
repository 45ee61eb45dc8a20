#include "bench_files.h"

#include <fstream>

#include "firmware_image.h"

namespace vexlo::bench {

std::filesystem::path writeFirmwareImage(const std::filesystem::path& folder, std::size_t size) {
    const std::filesystem::path file = folder / "firmware.bin";
    const auto image = firmwareImage(size);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return file;
}

std::map<std::string, double> readSimStats(const std::filesystem::path& file) {
    std::map<std::string, double> stats;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            stats[line.substr(0, equals)] = std::stod(line.substr(equals + 1));
    }
    return stats;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vexlo::bench
