#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_flash.h"

namespace vexlo::sim {

/// @brief What the simulated chip counted and the time its model says each part took.
struct SimStats {
    std::uint64_t rxBytes = 0;  ///< bytes received on the line
    std::uint64_t txBytes = 0;  ///< bytes sent on the line
    double lineSeconds = 0;     ///< both directions, 10 bit times per byte at the baud then
    double eraseSeconds = 0;    ///< sector erases
    double programSeconds = 0;  ///< page programs
    double md5Seconds = 0;      ///< flash reads for SPI_FLASH_MD5
    double uploadSeconds = 0;   ///< line time of the RAM upload (MEM_*) and the stub's greeting
    std::uint64_t erasedSectors = 0;  ///< erased one by one
    std::uint64_t erasedBlocks = 0;   ///< 64 KB blocks erased at once
    std::uint64_t programmedBytes = 0;
    std::uint64_t flashDataBlocks = 0;
    std::uint64_t readBytes = 0;  ///< flash bytes sent for READ_FLASH
    double readSeconds = 0;       ///< flash reads for READ_FLASH
    double readLineSeconds = 0;   ///< line time of those packets (SLIP framing included)
    /// @brief For each board put in so far, in order: the flash writes it was given (accepted
    /// FLASH_BEGIN and FLASH_DEFL_BEGIN requests).
    std::vector<unsigned> boardWrites;

    double busySeconds() const { return eraseSeconds + programSeconds + md5Seconds + readSeconds; }
    void countErase(const EraseWork& work) {
        erasedSectors += work.sectors;
        erasedBlocks += work.blocks;
        eraseSeconds += work.seconds();
    }
    /// @brief Writes key=value lines to `file` (replaced whole).
    void save(const std::string& file) const;
};

}  // namespace vexlo::sim
