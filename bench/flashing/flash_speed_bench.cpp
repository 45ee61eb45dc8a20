// Flashing speed against the simulated ESP32 with pacing on: a 1 MB firmware-like image at
// 921600 baud. Prints the total time, the time the line needs for the bytes on the wire (both
// directions, 10 bit times per byte, at the baud rate in force) and the time the simulated chip
// spends erasing, programming and reading for the MD5, as its model says. The engine should
// stay within 1.15 times the sum of the last two.

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "firmware_image.h"
#include "flashing/chip_tool.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using vexlo::app::printLine;

/// Swallows the engine's texts; keeps the count.
class CountingSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view) override { ++writes; }
    std::size_t writes = 0;
};

std::map<std::string, double> readStats(const fs::path& file) {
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

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("flash_speed_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path imageFile = folder / "firmware.bin";
    const fs::path statsFile = folder / "stats.txt";
    const auto image = vexlo::bench::firmwareImage(1u << 20);
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    auto sim = std::make_unique<vexlo::testing::SimProcess>(
        "vexlo-esp32-sim",
        std::vector<std::string>{"--flash-size", "4MB", "--stats", statsFile.string()});
    auto sink = std::make_shared<CountingSink>();
    vexlo::app::installOutputSink(sink);

    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    try {
        vexlo::flashing::runFlashTool(
            {"--port", sim->devicePath(), "--baud", "921600", "--after", "no_reset", "write_flash",
             "--flash_size", "4MB", "--flash_mode", "dout", "0x00", imageFile.string()},
            0);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vexlo::app::installOutputSink(nullptr);
    sim->stop();  // the simulator writes its final stats
    sim.reset();

    if (!failure.empty()) {
        printLine("flash speed: the run failed: " + failure);
        return 1;
    }
    auto stats = readStats(statsFile);
    const double line = stats["line_seconds"];
    const double busy = stats["busy_seconds"];
    printLine("flash speed: 1 MB firmware-like image at 921600 baud, simulated ESP32 with pacing");
    printLine(format("  bytes on the wire:   %.0f sent to the chip, %.0f received",
                     stats["rx_bytes"], stats["tx_bytes"]));
    printLine(format("  line time:           %.3f s", line));
    printLine(
        format("  chip busy time:      %.3f s (erase %.3f s, ", busy, stats["erase_seconds"]) +
        format("program %.3f s, MD5 read %.3f s)", stats["program_seconds"], stats["md5_seconds"]));
    printLine(format("  line + chip:         %.3f s", line + busy));
    printLine(format("  total:               %.3f s", total));
    printLine(format("  total / (line + chip): %.3f (target at most 1.15)", total / (line + busy)));
    fs::remove_all(folder);
    return total <= 1.15 * (line + busy) ? 0 : 2;
}
