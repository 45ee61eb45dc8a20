#include "firmware_image.h"

#include "esp32_test_images.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
#include <utility>

namespace vexlo::bench {

std::vector<std::uint8_t> firmwareImage(std::size_t size) {
    std::mt19937 random(20240611);
    std::vector<std::array<std::uint8_t, 3>> opcodes(600);
    for (auto& opcode : opcodes) {
        for (auto& byte : opcode)
            byte = static_cast<std::uint8_t>(random());
    }
    const char* const words[] = {"wifi",  "task",  "nvs", "uart", "spi",  "flash",  "grbl",
                                 "error", "alarm", "$",   "ok",   "init", "config", "buffer"};
    std::geometric_distribution<int> skew(0.02);
    std::vector<std::uint8_t> image;
    while (image.size() < size) {
        const unsigned kind = random() % 100;
        if (kind < 70) {  // code: instructions with varying operands
            for (int i = 0; i < 48; ++i) {
                const auto& opcode = opcodes[std::min<int>(skew(random), opcodes.size() - 1)];
                image.insert(image.end(), opcode.begin(), opcode.end());
                if (random() % 3 == 0)
                    image.back() = static_cast<std::uint8_t>(random());
            }
        } else if (kind < 82) {  // strings
            for (int i = 0; i < 12; ++i) {
                const std::string word = words[random() % std::size(words)];
                image.insert(image.end(), word.begin(), word.end());
                image.push_back(random() % 4 == 0 ? 0 : ' ');
            }
        } else if (kind < 93) {  // zero-filled data
            image.insert(image.end(), 96, 0);
        } else {  // tables, calibration, compressed resources
            for (int i = 0; i < 96; ++i)
                image.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    image.resize(size);
    // A sound full image (bootloader, partition table, application) that carries these bytes as
    // its application's code, as the engine refuses what cannot start an ESP32. Its erased gaps
    // take the same bytes, so that the whole megabyte stays firmware-like: erased flash costs
    // the chip time but hardly any line time, which would measure the image, not the engine.
    std::vector<std::uint8_t> full = vexlo::testing::bootableImage(size, image);
    const std::size_t bootloaderEnd =
        vexlo::testing::kBootloaderOffset + vexlo::testing::bootloaderImage().size();
    const std::size_t tableEnd =
        vexlo::testing::kPartitionTableOffset + vexlo::testing::partitionTable().size();
    const std::pair<std::size_t, std::size_t> gaps[] = {
        {1, vexlo::testing::kBootloaderOffset},  // byte 0 stays erased: no image at 0x0
        {bootloaderEnd, vexlo::testing::kPartitionTableOffset},
        {tableEnd, vexlo::testing::kApplicationOffset}};
    for (const auto& [begin, end] : gaps) {
        if (end <= full.size())
            std::copy(image.begin() + begin, image.begin() + end, full.begin() + begin);
    }
    return full;
}

}  // namespace vexlo::bench
