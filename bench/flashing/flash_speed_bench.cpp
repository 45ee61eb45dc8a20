// Flashing speed against the simulated ESP32 with pacing on: a 1 MB firmware-like image at
// 921600 baud, through the flasher stub and through the ROM loader, each onto a fresh chip, then
// erase_flash both ways. For each run it prints the total time, the time the line needs for the
// bytes on the wire (both directions, 10 bit times per byte, at the baud rate in force), the
// time the simulated chip spends erasing, programming and reading for the MD5, as its model
// says, and the line time of the stub's upload. Targets: through the ROM loader, line and chip
// take turns, so the total should stay within 1.15 times their sum; the stub overlaps them, so
// its total should stay within 1.1 times the upload plus the larger of the line time and the
// chip time. Then read_flash of that 1 MB back at 921600 through the stub: the whole run should
// stay within 1.1 times the line time of the bytes read; and the flashing window's update with
// its backup first on a 1 MB chip, whose backup read of the whole flash should too.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "bench_files.h"
#include "esp32/chip_tool.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using vexlo::app::printLine;

/// Keeps the engine's texts.
class CountingSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override {
        ++writes;
        texts.append(text);
    }
    std::size_t writes = 0;
    std::string texts;
};

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

struct Run {
    double total = 0;
    std::string output;  ///< the engine's texts
    std::map<std::string, double> stats;
    double line() const { return stats.at("line_seconds"); }
    double chip() const { return stats.at("busy_seconds"); }
    double upload() const { return stats.at("upload_seconds"); }
};

/// Runs the flashing tool once against a fresh paced simulator; nothing when the run failed.
std::optional<Run> runOnce(const fs::path& folder, const std::vector<std::string>& arguments,
                           const std::string& flashSize = "4MB") {
    const fs::path statsFile = folder / "stats.txt";
    fs::remove(statsFile);
    auto sim = std::make_unique<vexlo::testing::SimProcess>(
        "vexlo-esp32-sim",
        std::vector<std::string>{"--flash-size", flashSize, "--flash",
                                 (folder / "flash.bin").string(), "--stats", statsFile.string()});
    std::vector<std::string> vector = {"--port", sim->devicePath()};
    vector.insert(vector.end(), arguments.begin(), arguments.end());
    auto sink = std::make_shared<CountingSink>();
    vexlo::app::installOutputSink(sink);
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    try {
        vexlo::flashing::runFlashTool(vector, 0);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    Run run;
    run.total = vexlo::bench::secondsSince(start);
    run.output = sink->texts;
    vexlo::app::installOutputSink(nullptr);
    sim->stop();  // the simulator writes its final stats
    sim.reset();
    if (!failure.empty()) {
        printLine("flash speed: the run failed: " + failure);
        return std::nullopt;
    }
    run.stats = vexlo::bench::readSimStats(statsFile);
    return run;
}

void printRun(const std::string& title, const Run& run) {
    printLine(title);
    printLine(format("  bytes on the wire:   %.0f sent to the chip, %.0f received",
                     run.stats.at("rx_bytes"), run.stats.at("tx_bytes")));
    printLine(
        format("  line time:           %.3f s (stub upload %.3f s)", run.line(), run.upload()));
    printLine(format("  chip busy time:      %.3f s (erase %.3f s, ", run.chip(),
                     run.stats.at("erase_seconds")) +
              format("program %.3f s, MD5 read %.3f s, ", run.stats.at("program_seconds"),
                     run.stats.at("md5_seconds")) +
              format("flash read %.3f s)", run.stats.at("read_seconds")));
    printLine(format("  total:               %.3f s", run.total));
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("flash_speed_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path imageFile = vexlo::bench::writeFirmwareImage(folder, 1u << 20);
    const std::vector<std::string> write = {
        "--baud", "921600",       "--after", "no_reset", "write_flash",     "--flash_size",
        "4MB",    "--flash_mode", "dout",    "0x00",     imageFile.string()};
    auto withoutStub = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--no-stub");
        return arguments;
    };
    const std::vector<std::string> erase = {"--baud", "921600", "--after", "no_reset",
                                            "erase_flash"};

    printLine("flash speed: 1 MB firmware-like image at 921600 baud, simulated ESP32 with pacing");
    bool met = true;
    const auto stub = runOnce(folder, write);
    fs::remove(folder / "flash.bin");
    const auto rom = runOnce(folder, withoutStub(write));
    if (!stub || !rom) {
        fs::remove_all(folder);
        return 1;
    }
    printRun("write_flash through the flasher stub", *stub);
    // The line time holds the upload's own bytes as well; the ratio without counting them twice
    // is shown beside the target's.
    const double stubBound = stub->upload() + std::max(stub->line(), stub->chip());
    const double stubStrict =
        stub->upload() + std::max(stub->line() - stub->upload(), stub->chip());
    printLine(format("  total / (upload + max(line, chip)): %.3f (target at most 1.1; ",
                     stub->total / stubBound) +
              format("%.3f with the upload out of the line time)", stub->total / stubStrict));
    met = met && stub->total <= 1.1 * stubBound;
    printRun("write_flash through the ROM loader (--no-stub)", *rom);
    printLine(format("  total / (line + chip): %.3f (target at most 1.15)",
                     rom->total / (rom->line() + rom->chip())));
    met = met && rom->total <= 1.15 * (rom->line() + rom->chip());
    printLine(format("speed-up of the stub: %.2f times (%.3f s against %.3f s)",
                     rom->total / stub->total, stub->total, rom->total));

    // The flash now holds the image: read it back.
    const fs::path readFile = folder / "read.bin";
    const auto read = runOnce(folder, {"--baud", "921600", "--after", "no_reset", "read_flash", "0",
                                       "0x100000", readFile.string()});
    if (!read) {
        fs::remove_all(folder);
        return 1;
    }
    const auto readBytes = static_cast<double>(fs::file_size(readFile));
    const double readLine = readBytes * 10.0 / 921600.0;
    printRun("read_flash of 1 MB through the flasher stub", *read);
    printLine(
        format("  line time of the %.0f bytes read: %.3f s (as sent, SLIP framing "
               "included: %.3f s)",
               readBytes, readLine, read->stats.at("read_line_seconds")));
    printLine(format("  total / line time of the bytes read: %.3f (target at most 1.1)",
                     read->total / readLine));
    std::ifstream back(readFile, std::ios::binary), original(imageFile, std::ios::binary);
    const bool same =
        std::equal(std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>(),
                   std::istreambuf_iterator<char>(original));
    if (!same)
        printLine("  the bytes read differ from the image written");
    met = met && same && readBytes == (1u << 20) && read->total <= 1.1 * readLine;

    // The flashing window's update with its backup first, on a chip of 1 MB: the backup's read
    // of the whole flash against the line time of the bytes it reads.
    fs::remove(folder / "flash.bin");
    const fs::path backups = folder / "backups";
    const auto update = runOnce(folder,
                                {"--baud", "921600", "--after", "no_reset", "write_flash",
                                 "--flash_mode", "dout", "--flash_freq", "80m", "--keep-nvs",
                                 "--backup-dir", backups.string(), "0x00", imageFile.string()},
                                "1MB");
    if (!update) {
        fs::remove_all(folder);
        return 1;
    }
    printRun("write_flash --keep-nvs --backup-dir (1 MB chip) through the flasher stub", *update);
    const std::size_t readText = update->output.find("Read 1048576 bytes at 0x00000000 in ");
    const double backupRead =
        readText == std::string::npos ? 0 : std::stod(update->output.substr(readText + 35));
    const double backupLine = static_cast<double>(1u << 20) * 10.0 / 921600.0;
    printLine(
        format("  backup read of 1 MB: %.1f s, line time of its bytes %.3f s: %.3f (target "
               "at most 1.1)",
               backupRead, backupLine, backupRead / backupLine));
    met = met && readText != std::string::npos && backupRead <= 1.1 * backupLine;

    const auto stubErase = runOnce(folder, erase);
    const auto romErase = runOnce(folder, withoutStub(erase));
    if (!stubErase || !romErase) {
        fs::remove_all(folder);
        return 1;
    }
    printRun("erase_flash (4 MB) through the flasher stub (ERASE_FLASH)", *stubErase);
    printRun("erase_flash (4 MB) through the ROM loader (FLASH_BEGIN over the flash)", *romErase);
    fs::remove_all(folder);
    return met ? 0 : 2;
}
