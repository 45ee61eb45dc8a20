#include "chip_soak.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "esp32/esp32_registers.h"
#include "esp32/report_texts.h"
#include "esp32_test_images.h"
#include "support/sim_process.h"

namespace vexlo::soak {

namespace {

using vexlo::testing::SimProcess;

constexpr std::uint32_t kImageAddress = 0x10000;
constexpr std::chrono::seconds kRunLimit{90};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Faults of the line that both kinds of run draw: spoiled and shortened frames.
void drawLineFaults(RunRandom& random, std::vector<std::string>& options) {
    if (chance(random, 0.3)) {
        options.insert(options.end(), {"--corrupt-rate", number(between(random, 0.001, 0.05))});
    }
    if (chance(random, 0.3))
        options.insert(options.end(), {"--drop-rate", number(between(random, 0.001, 0.05))});
}

// The faults of a flash write's run: the line's, and sometimes a chip that vanishes after a few
// data blocks.
std::vector<std::string> drawWriteFaults(RunRandom& random, std::uint64_t seed) {
    std::vector<std::string> faults{"--fault-seed", std::to_string(seed)};
    drawLineFaults(random, faults);
    if (chance(random, 0.15)) {
        faults.insert(faults.end(),
                      {"--vanish-after", std::to_string(static_cast<int>(between(random, 1, 6)))});
    }
    return faults;
}

/// Two busy loops beside the run while it lives: the load under which a chip just powered on was
/// missed.
class BusyLoops {
  public:
    BusyLoops() {
        for (auto& loop : loops_) {
            loop = std::thread([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& loop : loops_)
            loop.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread loops_[2];
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

bool clearMessage(const std::string& output) {
    return output.find("A fatal error occurred") != std::string::npos ||
           output.find("Serial port failure") != std::string::npos;
}

// The verdict of a tool run that did not succeed.
RunResult failedRun(const ChildOutcome& run, RunResult result) {
    if (run.timedOut) {
        result.verdict = Verdict::Hang;
        result.detail = "still running after " + std::to_string(kRunLimit.count()) + " s";
    } else if (run.exited && clearMessage(run.output)) {
        result.verdict = Verdict::ClearFailure;
    } else {
        result.verdict = Verdict::Unclear;
        result.detail = "exit " + std::to_string(run.exitCode) + ", signal " +
                        std::to_string(run.signal) + ": " + run.output.substr(0, 300);
    }
    return result;
}

std::vector<std::uint8_t> readBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the simulated chip's flash file holds the image at the address the runs write it to.
bool flashHoldsImage(const std::string& flashFile, const std::vector<std::uint8_t>& image) {
    const std::vector<std::uint8_t> flash = readBytes(flashFile);
    return flash.size() >= kImageAddress + image.size() &&
           std::equal(image.begin(), image.end(), flash.begin() + kImageAddress);
}

void writeBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint32_t> readWords(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::uint32_t> words;
    std::string word;
    while (in >> word)
        words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    return words;
}

}  // namespace

RunResult flashRun(std::uint64_t seed) {
    RunRandom random(seed);
    ScratchFolder scratch;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(between(random, 1, 96 * 1024)));
    // Half random (incompressible), half runs of a byte, as firmware images are.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = i % 8192 < 4096 ? static_cast<std::uint8_t>(random()) : 0x5A;
    const std::string imageFile = scratch.file("image.bin"), flashFile = scratch.file("flash");
    writeBytes(imageFile, image);

    std::vector<std::string> faults = drawWriteFaults(random, seed);
    if (chance(random, 0.15))
        faults.push_back("--forgetful-flash");
    const bool slow = chance(random, 0.15);
    if (slow)
        faults.insert(faults.end(), {"--slow", number(between(random, 2, 20))});

    RunResult result;
    result.faults = joined(faults);
    std::vector<std::string> simOptions{"--flash", flashFile, "--flash-size", "4MB"};
    if (!slow)
        simOptions.push_back("--no-pacing");
    simOptions.insert(simOptions.end(), faults.begin(), faults.end());
    SimProcess chip("vexlo-esp32-sim", simOptions);

    char address[16];
    std::snprintf(address, sizeof address, "0x%x", kImageAddress);
    const ChildOutcome run =
        runProgram("vexlo-flash",
                   {"--port", chip.devicePath(), "--baud", "921600", "--after", "no_reset",
                    "write_flash", "--flash_size", "4MB", address, imageFile},
                   kRunLimit);
    chip.stop();
    if (!run.exited || run.exitCode != 0)
        return failedRun(run, result);

    const bool holds = flashHoldsImage(flashFile, image);
    result.verdict = holds ? Verdict::Verified : Verdict::Wrong;
    if (!holds)
        result.detail = "reported success, but the flash does not hold the image";
    return result;
}

RunResult efuseRun(std::uint64_t seed) {
    namespace esp32 = vexlo::flashing::esp32;
    RunRandom random(seed);
    ScratchFolder scratch;
    const std::string efuseFile = scratch.file("efuse");

    // What the chip is like before the host comes.
    std::vector<std::string> state;
    if (chance(random, 0.1))
        state.push_back("--fuses-burned");
    if (chance(random, 0.1))
        state.push_back("--efuse-write-protected");
    if (chance(random, 0.1))
        state.push_back("--stale-efuse-write-registers");
    if (chance(random, 0.1)) {
        static const int kVoltageBits[] = {14, 15, 16};  // XPD_SDIO_REG, _TIEH, _FORCE
        state.insert(state.end(),
                     {"--stuck-efuse-bit", std::to_string(kVoltageBits[random() % 3])});
    }
    std::vector<std::string> faults{"--fault-seed", std::to_string(seed)};
    drawLineFaults(random, faults);
    if (chance(random, 0.2)) {
        faults.insert(faults.end(), {"--vanish-after-responses",
                                     std::to_string(static_cast<int>(between(random, 1, 40)))});
    }

    RunResult result;
    result.faults = joined(state) + (state.empty() ? "" : " ") + joined(faults);
    std::vector<std::string> options{"--efuse", efuseFile, "--no-pacing"};
    options.insert(options.end(), state.begin(), state.end());
    // The cells as they were before the burn: the simulator writes them when it starts afresh.
    SimProcess("vexlo-esp32-sim", options).stop();
    const std::vector<std::uint32_t> before = readWords(efuseFile);

    options.insert(options.end(), faults.begin(), faults.end());
    SimProcess chip("vexlo-esp32-sim", options);
    const ChildOutcome run = runProgram(
        "vexlo-flash", {"set_flash_voltage", "3.3V", "--port", chip.devicePath()}, kRunLimit);
    chip.stop();
    const std::vector<std::uint32_t> after = readWords(efuseFile);

    if (after.size() != before.size() || before.size() < 5) {
        result.verdict = Verdict::Wrong;
        result.detail = "the eFuse file changed its shape";
        return result;
    }
    for (std::size_t word = 0; word < before.size(); ++word) {
        const std::uint32_t changed = before[word] ^ after[word];
        const std::uint32_t allowed = word == 4 ? esp32::kFlashVoltageBits : 0;
        if ((changed & ~allowed) != 0) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "word %zu: bits 0x%08x changed besides the voltage bits", word,
                          changed & ~allowed);
            result.verdict = Verdict::Wrong;
            result.detail = text;
            return result;
        }
    }
    if (!run.exited || run.exitCode != 0)
        return failedRun(run, result);
    const bool burned = (after[4] & esp32::kFlashVoltageBits) == esp32::kFlashVoltageBits;
    result.verdict = burned ? Verdict::Verified : Verdict::Wrong;
    if (!burned)
        result.detail = "reported success, but not every voltage bit is burned";
    return result;
}

namespace {

constexpr std::uint32_t kNvs = 0x9000, kNvsSize = 0x5000;
constexpr std::uint32_t kUpdateFlashSize = 2u << 20;

std::vector<testing::TestPartition> boardLayout(std::uint32_t nvsSize) {
    return {{1, 0x02, kNvs, nvsSize, "nvs"},
            {1, 0x01, 0xF000, 0x1000, "phy_init"},
            {0, 0x00, 0x10000, 0x100000, "factory"}};
}

}  // namespace

RunResult updateRun(std::uint64_t seed) {
    RunRandom random(seed);
    ScratchFolder scratch;
    auto size = [&] {
        return static_cast<std::size_t>(between(random, testing::kSmallestFullImage, 0x30000));
    };
    testing::AppIdentity running, coming;
    running.version = "1.0.0";
    coming.version = "1.1.0";
    // The board as it left the workshop: its firmware, then settings and WiFi written to nvs.
    std::vector<std::uint8_t> board = testing::fullImage(
        size(), testing::firmwareLikeBytes(8192, static_cast<std::uint32_t>(seed)), 0, running,
        testing::partitionTable(boardLayout(kNvsSize)));
    for (std::uint32_t i = 0; i < kNvsSize; ++i)
        board[kNvs + i] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random());
    board.resize(kUpdateFlashSize, 0xFF);
    // Most updates keep the layout; some move the nvs's end, and so replace the settings.
    const bool sameLayout = chance(random, 0.8);
    const std::vector<std::uint8_t> image = testing::fullImage(
        size(), testing::firmwareLikeBytes(8192, static_cast<std::uint32_t>(seed + 1)), 0, coming,
        testing::partitionTable(boardLayout(sameLayout ? kNvsSize : kNvsSize - 0x1000)));
    const std::string imageFile = scratch.file("update.bin"), flashFile = scratch.file("flash");
    const std::string backups = scratch.file("backups");
    writeBytes(imageFile, image);
    writeBytes(flashFile, board);

    std::vector<std::string> faults = drawWriteFaults(random, seed);
    const bool eraseOverrun = chance(random, 0.15);
    if (eraseOverrun)
        faults.push_back("--erase-overrun");
    if (chance(random, 0.1))
        faults.push_back("--forgetful-flash");
    const bool backUp = chance(random, 0.4);
    // Half the boards were just powered on: they start while the tool already talks to them,
    // some with two busy loops beside.
    if (chance(random, 0.5)) {
        faults.push_back("--boot-delay");
        faults.push_back(std::to_string(static_cast<int>(between(random, 100, 2500))));
    }
    std::optional<BusyLoops> load;
    if (chance(random, 0.3))
        load.emplace();

    RunResult result;
    result.faults = joined(faults) + (sameLayout ? "" : " (the update moves nvs)") +
                    (backUp ? " (backed up)" : "") + (load ? " (two busy loops)" : "");
    std::vector<std::string> simOptions{"--flash", flashFile, "--flash-size", "2MB", "--no-pacing"};
    simOptions.insert(simOptions.end(), faults.begin(), faults.end());
    SimProcess chip("vexlo-esp32-sim", simOptions);
    // The image goes on as it is: its bootloader's header keeps its own flash settings.
    std::vector<std::string> arguments{"--port",  chip.devicePath(), "--baud",      "921600",
                                       "--after", "no_reset",        "write_flash", "--flash_size",
                                       "keep",    "--flash_mode",    "keep",        "--flash_freq",
                                       "keep",    "--keep-nvs"};
    if (backUp)
        arguments.insert(arguments.end(), {"--backup-dir", backups});
    arguments.insert(arguments.end(), {"0x0", imageFile});
    const ChildOutcome run = runProgram("vexlo-flash", arguments, kRunLimit);
    chip.stop();

    // A backup, made or cut short, is never anything but the flash before.
    std::error_code error;
    int backupFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(backups, error)) {
        ++backupFiles;
        if (readBytes(entry.path().string()) != board) {
            result.verdict = Verdict::Wrong;
            result.detail = "the backup " + entry.path().filename().string() +
                            " differs from the flash before the write";
            return result;
        }
    }
    // Settings to be kept are never erased nor written, also by a run that fails, however late
    // the chip answers: only a chip that erases past a write's region reaches them.
    const std::vector<std::uint8_t> flash = readBytes(flashFile);
    if (sameLayout && !eraseOverrun &&
        (flash.size() < kNvs + kNvsSize ||
         !std::equal(board.begin() + kNvs, board.begin() + kNvs + kNvsSize,
                     flash.begin() + kNvs))) {
        result.verdict = Verdict::Wrong;
        result.detail =
            std::string(run.exited && run.exitCode == 0 ? "reported success" : "failed") +
            ", and the board's settings to be kept changed";
        return result;
    }
    if (!run.exited || run.exitCode != 0)
        return failedRun(run, result);

    if (backUp && backupFiles != 1) {
        result.verdict = Verdict::Wrong;
        result.detail = "reported success, but made " + std::to_string(backupFiles) + " backups";
        return result;
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        const bool kept = sameLayout && i >= kNvs && i < kNvs + kNvsSize;
        const std::uint8_t expected = kept ? board[i] : image[i];
        if (i >= flash.size() || flash[i] != expected) {
            char text[128];
            std::snprintf(text, sizeof text, "reported success, but flash byte 0x%zx is not %s", i,
                          kept ? "the board's kept setting" : "the image's");
            result.verdict = Verdict::Wrong;
            result.detail = text;
            return result;
        }
    }
    result.verdict = Verdict::Verified;
    return result;
}

RunResult cutWriteRun(std::uint64_t seed) {
    RunRandom random(seed);
    ScratchFolder scratch;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(between(random, 16, 256) * 1024));
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = i % 8192 < 4096 ? static_cast<std::uint8_t>(random()) : 0x5A;
    const std::string imageFile = scratch.file("image.bin"), flashFile = scratch.file("flash");
    writeBytes(imageFile, image);
    const bool compressed = chance(random, 0.7);
    // The chip answers at the pace of a real one, so that the kill falls anywhere in the job:
    // while connecting, loading the stub, erasing or writing.
    const auto cutAfter = std::chrono::milliseconds(static_cast<int>(between(random, 50, 2500)));

    RunResult result;
    result.faults = "write killed after " + std::to_string(cutAfter.count()) + " ms" +
                    (compressed ? "" : ", uncompressed");
    SimProcess chip("vexlo-esp32-sim", {"--flash", flashFile, "--flash-size", "4MB"});
    char address[16];
    std::snprintf(address, sizeof address, "0x%x", kImageAddress);
    const std::vector<std::string> arguments{
        "--port",       chip.devicePath(),
        "--baud",       "921600",
        "--after",      "no_reset",
        "write_flash",  compressed ? "--compress" : "--no-compress",
        "--flash_size", "4MB",
        address,        imageFile};
    const ChildOutcome first = runProgram("vexlo-flash", arguments, kRunLimit, cutAfter);
    if (!first.cut) {
        const std::size_t lastLine = first.output.find_last_of('\n', first.output.size() - 2);
        result.faults += " (it ended before, exit " + std::to_string(first.exitCode) + ": " +
                         first.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1) +
                         ")";
    }
    // A simulated chip that ended by itself is no fault of the tool's: said apart, to be looked
    // into on the simulator's side.
    if (!chip.running()) {
        result.verdict = Verdict::Unclear;
        result.detail = "the simulated chip ended by itself (status " +
                        std::to_string(chip.stop()) + ") during the first job";
        return result;
    }
    const ChildOutcome next = runProgram("vexlo-flash", arguments, kRunLimit);
    chip.stop();
    if (!next.exited || next.exitCode != 0) {
        result = failedRun(next, result);
        const std::string advice = flashing::ReportTexts{}.resetAdvice;
        if (result.verdict == Verdict::ClearFailure &&
            next.output.find(advice) == std::string::npos) {
            result.verdict = Verdict::Unclear;
            result.detail = "the next job failed without the advice to reset the board: " +
                            next.output.substr(0, 300);
        }
        return result;
    }
    const bool holds = flashHoldsImage(flashFile, image);
    result.verdict = holds ? Verdict::Verified : Verdict::Wrong;
    if (!holds)
        result.detail = "the next job reported success, but the flash does not hold the image";
    return result;
}

}  // namespace vexlo::soak
