// A write that leaves out what the board already holds, against a full write of the same image
// onto the same board (--no-diff, as every write was before), on the paced simulated ESP32
// through the flasher stub, at 921600 and at 115200 baud. Whole runs are timed, connecting
// included. Targets:
//   the same 1 MB image again                                 at most 0.10 x the full write;
//   a 4 MB backup written back after one 4 KB sector changed  at most 0.10 x the full write;
//   a 4 MB merged image (1 MB of code, the rest erased bytes)
//     onto an erased chip                                     at most 0.60 x the full write;
//   a 1 MB image that differs everywhere from the board       at most 1.03 x the full write;
//   a 1 MB write cut at 60 % and started again: the bytes on the line (both ways) of the
//     second run                                              at most 0.45 x a full write's.
//   bench changed_write_bench [baud ...]   (default: 921600 115200)

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "bench_files.h"
#include "esp32/chip_tool.h"
#include "firmware_image.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using vexlo::app::printLine;
using Bytes = std::vector<std::uint8_t>;

class QuietSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override { texts.append(text); }
    std::string texts;
};

std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Run {
    double seconds = 0;
    std::map<std::string, double> stats;
    std::string texts;
    bool failed = false;
    double lineBytes() const { return stats.at("rx_bytes") + stats.at("tx_bytes"); }
};

class Bench {
  public:
    explicit Bench(fs::path folder) : folder_(std::move(folder)) {}

    /// One write of `file` onto a board whose 4 MB flash holds `board`, at `baud`.
    Run write(const Bytes& board, const fs::path& file, unsigned baud,
              std::vector<std::string> options, std::vector<std::string> simOptions = {}) {
        writeBytes(folder_ / "flash.bin", board);
        return writeOnto(file, baud, std::move(options), std::move(simOptions));
    }

    /// One write onto the flash the last run left.
    Run writeOnto(const fs::path& file, unsigned baud, std::vector<std::string> options,
                  std::vector<std::string> simOptions = {}) {
        const fs::path statsFile = folder_ / "stats.txt";
        fs::remove(statsFile);
        std::vector<std::string> simArguments = {"--flash-size", "4MB",
                                                 "--flash",      (folder_ / "flash.bin").string(),
                                                 "--stats",      statsFile.string()};
        simArguments.insert(simArguments.end(), simOptions.begin(), simOptions.end());
        auto sim = std::make_unique<vexlo::testing::SimProcess>("vexlo-esp32-sim", simArguments);
        std::vector<std::string> arguments = {
            "--port",  sim->devicePath(), "--baud",     std::to_string(baud),
            "--after", "no_reset",        "write_flash"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"0x0", file.string()});
        auto sink = std::make_shared<QuietSink>();
        vexlo::app::installOutputSink(sink);
        Run run;
        const auto start = std::chrono::steady_clock::now();
        try {
            vexlo::flashing::runFlashTool(arguments, 0);
        } catch (const std::exception& error) {
            run.failed = true;
            sink->texts += std::string("\nfailed: ") + error.what();
        }
        run.seconds = vexlo::bench::secondsSince(start);
        vexlo::app::installOutputSink(nullptr);
        sim->stop();
        sim.reset();
        run.texts = sink->texts;
        run.stats = vexlo::bench::readSimStats(statsFile);
        return run;
    }

    const fs::path& folder() const { return folder_; }

  private:
    fs::path folder_;
};

/// The console line the write ends with ("... to write: ..."), or "-".
std::string summaryOf(const Run& run) {
    const auto at = run.texts.find(" to write: ");
    if (at == std::string::npos)
        return "-";
    const auto begin = run.texts.rfind('\n', at);
    const auto end = run.texts.find('\n', at);
    return run.texts.substr(begin == std::string::npos ? 0 : begin + 1,
                            end == std::string::npos ? std::string::npos : end - begin - 1);
}

void printRun(const char* name, const Run& run) {
    printLine(std::string("    ") + name +
              format(": %.2f s, %.0f bytes on the line (%.2f s), chip %.2f s ", run.seconds,
                     run.lineBytes(), run.stats.at("line_seconds"), run.stats.at("busy_seconds")) +
              format("(erase %.2f s, program %.2f s, MD5 %.2f s)", run.stats.at("erase_seconds"),
                     run.stats.at("program_seconds"), run.stats.at("md5_seconds")));
}

/// Prints both runs and the ratio against its target; answers whether it was met.
bool compare(const char* title, const Run& changed, const Run& full, double target,
             bool bytes = false) {
    printLine(std::string("  ") + title);
    printRun("full write", full);
    printRun("changed only", changed);
    printLine("    console: " + summaryOf(changed));
    if (changed.failed || full.failed) {
        printLine("    a run failed:" + (changed.failed ? changed.texts : full.texts));
        return false;
    }
    const double ratio =
        bytes ? changed.lineBytes() / full.lineBytes() : changed.seconds / full.seconds;
    printLine(std::string("    ") + (bytes ? "bytes" : "time") +
              format(" ratio %.3f (target at most %.2f)", ratio, target));
    return ratio <= target;
}

/// The number of 16 KB blocks the stub receives for the image, compressed as the engine does.
std::size_t compressedBlocks(const Bytes& image) {
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    Bytes out(size);
    compress2(out.data(), &size, image.data(), static_cast<uLong>(image.size()),
              Z_BEST_COMPRESSION);
    return (size + 16 * 1024 - 1) / (16 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> bauds;
    for (int i = 1; i < argc; ++i)
        bauds.push_back(static_cast<unsigned>(std::stoul(argv[i])));
    if (bauds.empty())
        bauds = {921600, 115200};

    const fs::path folder =
        fs::temp_directory_path() / ("changed_write_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Bench bench(folder);
    constexpr std::size_t kFlash = 4u << 20;

    // The 1 MB firmware, and the board's flash holding it.
    const Bytes image = vexlo::bench::firmwareImage(1u << 20);
    const fs::path imageFile = folder / "image.bin";
    writeBytes(imageFile, image);
    Bytes holdsImage(kFlash, 0xFF);
    std::copy(image.begin(), image.end(), holdsImage.begin());
    // Another firmware that differs from it in every byte.
    Bytes holdsOther = holdsImage;
    for (std::size_t i = 0; i < image.size(); ++i)
        holdsOther[i] = static_cast<std::uint8_t>(image[i] ^ 0x5A);
    // A backup of a board: the firmware, a file system with web pages at 0x300000, erased
    // elsewhere; the board then had one sector inside the application changed.
    Bytes backup = holdsImage;
    const Bytes files = vexlo::bench::firmwareImage(512 * 1024);
    std::copy(files.begin() + 0x10000, files.end(), backup.begin() + 0x300000);
    const fs::path backupFile = folder / "backup.bin";
    writeBytes(backupFile, backup);
    Bytes holdsChangedBackup = backup;
    for (std::size_t i = 0x47000; i < 0x48000; ++i)
        holdsChangedBackup[i] = static_cast<std::uint8_t>(~holdsChangedBackup[i]);
    // A merged 4 MB image: the firmware, then erased bytes.
    const fs::path mergedFile = folder / "merged.bin";
    writeBytes(mergedFile, holdsImage);
    const Bytes erased(kFlash, 0xFF);
    const std::size_t cutAfter =
        static_cast<std::size_t>(std::lround(0.6 * static_cast<double>(compressedBlocks(image))));

    printLine(
        "changed-only writes against full writes (--no-diff), paced simulated ESP32, "
        "flasher stub, whole runs");
    bool met = true;
    for (const unsigned baud : bauds) {
        printLine("at " + std::to_string(baud) + " baud:");
        const std::vector<std::string> full = {"--no-diff"};
        met &= compare("the same 1 MB image again", bench.write(holdsImage, imageFile, baud, {}),
                       bench.write(holdsImage, imageFile, baud, full), 0.10);
        met &= compare("a 4 MB backup written back after one 4 KB sector changed",
                       bench.write(holdsChangedBackup, backupFile, baud, {}),
                       bench.write(holdsChangedBackup, backupFile, baud, full), 0.10);
        met &= compare("a 4 MB merged image (1 MB of code) onto an erased chip",
                       bench.write(erased, mergedFile, baud, {}),
                       bench.write(erased, mergedFile, baud, full), 0.60);
        const Run fullOverOther = bench.write(holdsOther, imageFile, baud, full);
        met &= compare("a 1 MB image that differs everywhere from the board",
                       bench.write(holdsOther, imageFile, baud, {}), fullOverOther, 1.03);
        const Run cut = bench.write(holdsOther, imageFile, baud, {},
                                    {"--vanish-after", std::to_string(cutAfter)});
        printLine(
            format("  (the first write vanished after %.0f of %.0f data blocks, having "
                   "programmed %.0f bytes)",
                   static_cast<double>(cutAfter), static_cast<double>(compressedBlocks(image)),
                   cut.stats.at("programmed_bytes")));
        met &= compare("a 1 MB write cut at 60 % and started again (bytes on the line)",
                       bench.writeOnto(imageFile, baud, {}), fullOverOther, 0.45, true);
    }
    fs::remove_all(folder);
    return met ? 0 : 2;
}
