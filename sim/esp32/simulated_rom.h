#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "esp32/loader_packet.h"
#include "sim_efuses.h"
#include "sim_flash.h"
#include "sim_inflate.h"
#include "sim_options.h"
#include "sim_stats.h"

namespace vexlo::sim {

/// @brief What one request leads to.
struct RomOutcome {
    std::vector<vexlo::flashing::LoaderResponse> responses;
    double busySeconds = 0;             ///< modelled time the chip works before answering
    std::optional<unsigned> baudAfter;  ///< switch to this baud once the answer is out
    bool vanish = false;                ///< the chip disappears instead of answering
    bool startStub = false;             ///< the flasher stub starts once the answer is out
};

/// @brief The ESP32 ROM serial loader, strictly: it answers only after a SYNC, checks sizes,
/// checksums, sequence numbers and block sizes, erases before it acknowledges FLASH_BEGIN (a
/// region that starts on a sector boundary and ends within the flash size it was given),
/// inflates and programs before it acknowledges FLASH_DEFL_DATA, and offers the registers the
/// host reads (chip id, UART divider, eFuses, SPI1 for the flash's JEDEC ID, the RTC calibration
/// of its crystal estimate), and READ_FLASH_SLOW (address, length up to 64: the answer always
/// carries the ROM's whole 64-byte buffer, the bytes beyond the length left from earlier reads).
/// A baud change runs the line at the rate asked for scaled by the true
/// crystal frequency over the ROM's estimate, as on silicon.
class SimulatedRom {
  public:
    SimulatedRom(const SimOptions& options, SimFlash& flash, SimEfuses& efuses);
    ~SimulatedRom();

    RomOutcome handle(const vexlo::flashing::LoaderRequest& request);

    /// @brief The chip's registers, as READ_REG and WRITE_REG reach them (the stub too).
    std::uint32_t readRegister(std::uint32_t address) const;
    void writeRegister(std::uint32_t address, std::uint32_t value);
    /// @brief SPI_ATTACH with its first word (the pads, spi_pads.h), for the ROM and the stub:
    /// the SPI1 controller is connected to those pads, and reaches the flash only when they are
    /// the ones it is wired to (there, reads of a flash not reached give all ones).
    void attachSpiFlash(std::uint32_t pads) {
        spiAttached_ = true;
        attachedPads_ = pads;
    }
    /// @brief Attached to the pads of the flash, and the flash still works.
    bool spiFlashAttached() const {
        return spiAttached_ && attachedPads_ == flashPads() && !flashDestroyed_;
    }
    /// @brief Power-on or reset: the flash gets the voltage the eFuses or the strap choose, and
    /// a 1.8 V flash given 3.3 V is destroyed.
    void powerFlash();
    /// @brief The SPI_ATTACH word of the pads the flash is wired to.
    std::uint32_t flashPads() const;
    /// @brief The pads the chip's eFuses (and strap) name, as the ROM looks them up.
    std::uint32_t efuseSpiConfig() const;
    /// @brief GPIO_STRAP: a download boot, with MTDI as the board pulls it.
    std::uint32_t strap() const;
    /// @brief A reset into the download mode: the ROM loader afresh, waiting for a SYNC.
    void reset();
    /// @brief The true crystal frequency in Hz.
    double crystalHz() const;

    unsigned baud() const { return baud_; }
    /// @brief The ROM detects the baud rate from a SYNC's 0x55 pattern.
    void autobaud(unsigned baud) { baud_ = baud; }
    bool running() const { return appRunning_; }
    SimStats& stats() { return stats_; }

    /// @brief The eFuse CK8M value of a typical chip, used when the eFuse file holds none.
    static constexpr std::uint32_t kTypicalCk8m = 52;

  private:
    struct Download {
        bool deflate = false;
        std::uint32_t offset = 0, size = 0, blocks = 0, blockSize = 0;
        std::uint32_t nextSequence = 0;
        std::uint64_t produced = 0;
    };

    struct RamSegment {
        std::uint32_t address = 0, size = 0, blocks = 0, blockSize = 0;
        std::uint32_t nextSequence = 0, received = 0;
    };

    double romCrystalEstimateHz() const;
    void runSpiUserCommand();
    RomOutcome memBegin(const vexlo::flashing::LoaderRequest& request);
    RomOutcome memData(const vexlo::flashing::LoaderRequest& request);
    RomOutcome memEnd(const vexlo::flashing::LoaderRequest& request);
    RomOutcome begin(const vexlo::flashing::LoaderRequest& request, bool deflate);
    RomOutcome data(const vexlo::flashing::LoaderRequest& request, bool deflate);
    RomOutcome readFlashSlow(const vexlo::flashing::LoaderRequest& request);

    const SimOptions& options_;
    SimFlash& flash_;
    SimEfuses& efuses_;
    SimStats stats_;
    unsigned baud_ = 115200;
    bool synced_ = false;
    bool appRunning_ = false;
    bool spiAttached_ = false;
    std::uint32_t attachedPads_ = 0;
    bool flashDestroyed_ = false;
    std::uint32_t configuredFlashSize_ = 0;
    std::map<std::uint32_t, std::uint32_t> spiRegisters_;
    std::optional<Download> download_;
    std::unique_ptr<SimInflater> inflater_;
    std::vector<RamSegment> ramSegments_;
    std::array<std::uint8_t, 64> slowReadBuffer_{};  ///< READ_FLASH_SLOW's 64-byte buffer
};

}  // namespace vexlo::sim
