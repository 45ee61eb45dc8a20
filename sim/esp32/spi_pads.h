#pragma once

#include <cstdint>

namespace vexlo::sim {

/// @brief The GPIO pads a flash is wired to, and SPI_ATTACH's word for them: 0 for the default
/// SPI pads, 1 for the HSPI pads, else the pads packed 6 bits each (CLK from bit 0, Q 6, D 12,
/// CS 18, HD 24).
struct SpiPads {
    std::uint32_t clk = 0, q = 0, d = 0, cs = 0, hd = 0;

    std::uint32_t attachWord() const {
        return (hd << 24) | (cs << 18) | (d << 12) | (q << 6) | clk;
    }
};

/// @brief Where an ESP32-PICO-D4 has the flash in its package (and what its eFuses say).
inline constexpr SpiPads kPicoD4FlashPads{6, 17, 8, 16, 11};

/// @brief What the ROM's eFuse pad lookup answers, and what the flasher stub attaches with when
/// it starts: the pads block 0 names (CLK, Q, D, CS in word 5, HD in word 3), else the HSPI
/// pads when the strap chose a boot from them, else the default pads.
inline std::uint32_t efuseSpiConfig(std::uint32_t word3, std::uint32_t word5, std::uint32_t strap) {
    const SpiPads pads{word5 & 0x1F, (word5 >> 5) & 0x1F, (word5 >> 10) & 0x1F,
                       (word5 >> 15) & 0x1F, (word3 >> 4) & 0x1F};
    if (pads.attachWord() != 0)
        return pads.attachWord();
    return (strap & 0x1C) == 0x08 ? 1 : 0;
}

}  // namespace vexlo::sim
