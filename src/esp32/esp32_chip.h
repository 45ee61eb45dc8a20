#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "esp32/chip_tool.h"
#include "esp32/flasher_stub.h"
#include "esp32/loader_link.h"
#include "esp32/tool_arguments.h"
#include "esp32/tool_output.h"

namespace vexlo::flashing {

/// @brief The rate every tool reaches the chip's loader at, and the one a run leaves it at.
inline constexpr unsigned kStartBaud = 115200;

/// @brief The chip could not be reached at all (no answer to SYNC); a reset may help.
class ConnectFailure : public FatalError {
  public:
    explicit ConnectFailure(const std::string& message, bool firmwareStarted = false)
        : FatalError(message), firmwareStarted_(firmwareStarted) {}
    /// @brief The boot text showed the chip starting its firmware instead of its loader: the
    /// reset did not hold IO0 low (a board whose adapter or driver does not work its
    /// auto-reset).
    bool firmwareStarted() const { return firmwareStarted_; }

  private:
    bool firmwareStarted_;
};

/// @brief What the chip says about itself.
struct ChipDescription {
    std::string name;      ///< "ESP32-D0WD-V3 (revision v3.0)"
    std::string features;  ///< "WiFi, BT, Dual Core, 240MHz, Coding Scheme None"
    int crystalMhz = 40;
};

/// @brief An ESP32 in its serial bootloader: connecting, registers, MAC, flash and eFuse access,
/// built on the LoaderLink commands; talks to the ROM loader, or to Espressif's flasher stub once
/// runStub() has started it.
class Esp32Chip {
  public:
    Esp32Chip(LoaderLink& link, const ToolOutput& output);

    /// @brief Resets into the bootloader (when the port has modem lines) and syncs; then checks
    /// that the chip is an ESP32. Throws FatalError when it cannot. `announce` writes
    /// "Connecting..." first. A flasher stub that still runs from an earlier run answers the
    /// SYNC in its own form: it is recognised, and spoken to from then on (stubRunning()).
    /// Where nothing resets the chip such a stub keeps the baud rate it was left at: when the
    /// start rate gets no answer, each of `otherBauds` is tried too.
    void connect(BeforeAction before, int attempts, bool announce = true,
                 const std::vector<unsigned>& otherBauds = {});

    /// @brief Loads the stub into RAM (MEM_BEGIN, MEM_DATA, MEM_END with its entry point) and
    /// waits for its greeting "OHAI"; from then on speaks the stub's protocol. Throws FatalError
    /// when the ROM refuses the upload or the stub does not greet.
    void runStub(const FlasherStub& stub);
    bool stubRunning() const { return stubRunning_; }
    /// @brief Data bytes per FLASH_DATA / FLASH_DEFL_DATA block: 1 KB for the ROM, 16 KB for the
    /// stub.
    std::uint32_t writeBlockSize() const;

    std::uint32_t readRegister(std::uint32_t address);
    void writeRegister(std::uint32_t address, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF,
                       std::uint32_t delayMicroseconds = 0);

    /// @brief Chip model, features and crystal (reads eFuses and the UART divider).
    ChipDescription describe();
    /// @brief The factory MAC address from the eFuses, as "24:0a:c4:12:34:56".
    std::string macAddress();
    /// @brief Block 0 of the eFuses, words 0..6.
    std::array<std::uint32_t, 7> readEfuseBlock0();

    /// @brief Asks the chip to switch baud, then follows on this side. The ROM is asked for the
    /// rate corrected by its crystal estimate; the stub is told the new and the old rate.
    void changeBaud(unsigned baud, std::chrono::milliseconds timeout = kDefaultTimeout);
    /// @brief The crystal frequency the ROM estimated at boot (RTC calibration and the eFuse
    /// CK8M field), in Hz; 0 when the chip holds no calibration.
    std::uint32_t romCrystalEstimateHz();
    /// @brief Connects the ROM to the flash as the chip's own boot does: SPI_ATTACH with the
    /// pads the eFuses name (a flash in the package, as on an ESP32-PICO-D4), else the HSPI pads
    /// where the strap chose them, else the default pads. The flasher stub attached itself the
    /// same way when it started and is sent nothing: an attach would take it off those pads.
    void attachFlash();
    /// @brief Secure boot is on (ABS_DONE_0, or ABS_DONE_1 of secure boot v2, burned).
    bool secureBootEnabled();
    /// @brief The flash's JEDEC ID (manufacturer, type, capacity in bits 0-23).
    std::uint32_t readFlashId();
    /// @brief SPI_SET_PARAMS with the total size and the usual geometry.
    void setFlashParameters(std::uint32_t totalSize);

    /// @brief FLASH_BEGIN: the ROM erases `eraseSize` bytes at `offset` (whole sectors) before
    /// answering; the stub erases as it writes.
    void flashBegin(std::uint32_t eraseSize, std::uint32_t blocks, std::uint32_t offset);
    /// @brief FLASH_DATA: one block, padded with 0xFF to the write block size.
    void flashData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence);
    /// @brief FLASH_DEFL_BEGIN: the size to write (for the ROM rounded up to whole blocks, for
    /// the stub exact), the compressed block count.
    void flashDeflBegin(std::uint32_t writeSize, std::uint32_t blocks, std::uint32_t offset);
    /// @brief FLASH_DEFL_DATA: one block of the compressed stream.
    void flashDeflData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence,
                       std::chrono::milliseconds timeout);
    /// @brief FLASH_DEFL_END, staying in the loader: answers the error code of the answer, 0
    /// when it ended a write (the stub answers "not enough data" to a write it has not had
    /// all of, and leaves it open).
    std::uint8_t endCompressedWrite();
    /// @brief SPI_FLASH_MD5 of a flash region, 32 lower-case hex digits.
    std::string flashMd5(std::uint32_t address, std::uint32_t size);
    /// @brief The stub acknowledges a data block before it writes it: a command sent after the
    /// last block is answered once every block is in the flash. Nothing to wait for with the ROM.
    void waitForWrites(std::chrono::milliseconds timeout);
    /// @brief ERASE_FLASH (stub only): erases the whole flash chip.
    void eraseWholeFlash(std::uint32_t flashSize);
    /// @brief ERASE_REGION (stub only): erases whole sectors from `offset`.
    void eraseRegion(std::uint32_t offset, std::uint32_t size);
    /// @brief Reads a region. The stub's READ_FLASH sends it in 4 KB packets, each acknowledged
    /// with the count of bytes received so far, a few packets in flight, and then the MD5 of
    /// what it sent; the ROM answers READ_FLASH_SLOW with 64 bytes per command, much slower.
    /// `progress` is told the bytes received as they come. Throws FatalError for a packet of
    /// the wrong size, a timeout or a digest that does not match.
    std::vector<std::uint8_t> readFlash(std::uint32_t offset, std::uint32_t size,
                                        const std::function<void(std::size_t)>& progress);

    /// @brief Pulses EN through RTS so that the chip starts its application; answers false when
    /// the port has no modem lines.
    bool hardReset();

    LoaderLink& link() { return link_; }

  private:
    enum class SyncAnswer { None, Rom, Stub };
    /// What one SYNC got: an answer, and whether answers to other commands came instead.
    struct SyncTry {
        SyncAnswer answer = SyncAnswer::None;
        bool answeredOther = false;
        bool anyFrame = false;  ///< any frame at all came back
    };
    /// An op no loader knows, for a frame meant to be answered with an error or not at all.
    static constexpr std::uint8_t kIgnoredOp = 0xFF;

    /// Resets with the attempt's strategy (bootloaderResets() in turn); false without modem
    /// lines.
    bool resetIntoBootloader(int attempt);
    SyncTry trySync();
    static bool answersOtherCommand(const std::vector<std::uint8_t>& frame);
    void bringBackInStep(const SyncTry& last);
    unsigned romBaudRequest(unsigned baud);
    std::vector<std::uint8_t> readFlashSlowly(std::uint32_t offset, std::uint32_t size,
                                              const std::function<void(std::size_t)>& progress);

    LoaderLink& link_;
    const ToolOutput& output_;
    bool modemLines_ = true;
    bool stubRunning_ = false;
};

}  // namespace vexlo::flashing
