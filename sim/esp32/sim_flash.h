#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::sim {

/// @brief Timing of the simulated flash part (a 4 MB SPI NOR flash, typical figures).
struct FlashTiming {
    static constexpr double kSectorErase = 0.045;   ///< one 4 KB sector
    static constexpr double kBlockErase = 0.150;    ///< one 64 KB block at once
    static constexpr double kPageProgram = 0.0007;  ///< one 256-byte page
    /// @brief Reading 4 KB for SPI_FLASH_MD5, the same in the ROM and in the flasher stub (which
    /// reads with the ROM's SPI routine and hashes with the ROM's MD5). In its loader the ESP32
    /// runs from its 40 MHz crystal (the UART divider times the baud rate shows it) and reads
    /// through SPI1 64 bytes per command: about 10 us per 64 bytes with the command's setup,
    /// 6.4 MB/s; its software MD5 takes some 11 cycles a byte, 3.6 MB/s; one after the other,
    /// 2.3 to 2.6 MB/s. Espressif's tools allow 8 s per MB, for the slowest flash.
    static constexpr double kMd5Per4k = 0.0016;
    /// @brief Reading 4 KB to send it: the same SPI read and MD5 work as for SPI_FLASH_MD5.
    static constexpr double kReadPer4k = kMd5Per4k;
};

/// @brief What an erase did: whole 64 KB blocks erased at once, and single 4 KB sectors.
struct EraseWork {
    std::uint32_t blocks = 0;
    std::uint32_t sectors = 0;
    double seconds() const {
        return blocks * FlashTiming::kBlockErase + sectors * FlashTiming::kSectorErase;
    }
};

/// @brief The simulated chip's SPI NOR flash: erase sets whole 4 KB sectors to 0xFF (a 64 KB
/// block at once where the region covers one), program can only clear bits, addresses wrap at
/// the flash size like a real part's. Optionally backed by a file: loaded at start, changed
/// sectors written back after each command.
class SimFlash {
  public:
    SimFlash(std::uint32_t size, const std::string& file, bool forgetful);
    ~SimFlash();
    SimFlash(const SimFlash&) = delete;
    SimFlash& operator=(const SimFlash&) = delete;

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    /// @brief Erases the sectors that [offset, offset + length) touches, whole aligned 64 KB
    /// blocks with one block erase each.
    EraseWork erase(std::uint32_t offset, std::uint32_t length);
    /// @brief Programs bytes (new = old AND data).
    void program(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    /// @brief The bytes of a region.
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t length) const;
    /// @brief MD5 of a region, lower-case hex.
    std::string md5(std::uint32_t address, std::uint32_t length) const;
    /// @brief Writes changed sectors to the backing file.
    void save();

  private:
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> dirty_;
    int fd_ = -1;
    bool forgetful_;
};

}  // namespace vexlo::sim
