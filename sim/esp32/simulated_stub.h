#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "esp32/loader_packet.h"
#include "esp32/md5.h"
#include "sim_flash.h"
#include "sim_inflate.h"
#include "sim_options.h"

namespace vexlo::sim {

class SimulatedRom;
struct RomOutcome;

/// @brief Where Espressif's classic ESP32 flasher stub loads and starts: the one RAM program the
/// simulated chip runs.
struct RamSegmentLayout {
    std::uint32_t address;
    std::uint32_t size;
};
inline constexpr std::uint32_t kStubEntry = 0x400BE5EC;
inline constexpr std::array<RamSegmentLayout, 2> kStubSegments = {{
    {0x400BE000, 3532},  // text
    {0x3FFDEBA8, 156},   // data
}};

/// @brief The flasher stub running on the simulated chip: its commands (two status bytes, MD5 as
/// 16 raw bytes, ERASE_FLASH and ERASE_REGION, a baud change given the new and the old rate) and
/// its pipelined timing. A data block is acknowledged as soon as it has arrived and is written
/// afterwards, while the next one comes in; the next command is taken once that write is done.
/// The region of a write is erased just in time, a 64 KB block at once where the rest of the
/// region covers one, and ahead while the stub waits for data.
///
/// It answers a SYNC as the stub does, eight times with 0 in the value field (the ROM puts a
/// non-zero word there), so that a host tells a running stub from the ROM.
///
/// READ_FLASH (offset, length, packet size, bytes in flight) is answered, then the stub sends
/// the region in packets of the packet size (at most a 4 KB sector, else it sends nothing), never
/// more than the bytes in flight beyond what the host has acknowledged; the host acknowledges
/// each packet with a 4-byte frame holding the count of bytes it has received. Once all are
/// acknowledged (or a frame that is not an acknowledgement arrives, or one that acknowledges more
/// than was sent) the stub sends the 16-byte MD5 of what it sent and takes commands again.
class SimulatedStub {
  public:
    /// @brief `chip` holds the registers, the line rate and the counters. Like the real stub,
    /// it attaches the SPI flash when it starts.
    SimulatedStub(const SimOptions& options, SimulatedRom& chip, SimFlash& flash);
    ~SimulatedStub();

    /// @brief Handles a request whose last byte arrived at `arrival` (seconds on the simulator's
    /// clock); the outcome's busy time runs from then to the answer.
    RomOutcome handle(const vexlo::flashing::LoaderRequest& request, double arrival);

    /// @brief Whether a READ_FLASH is being served: frames from the host are its
    /// acknowledgements, not requests.
    bool reading() const { return read_.has_value(); }
    /// @brief The next packet of a READ_FLASH that the flow control lets out, and the time the
    /// stub takes to read it; nothing when it must wait for an acknowledgement.
    struct ReadPacket {
        std::vector<std::uint8_t> bytes;
        double readSeconds = 0;
    };
    std::optional<ReadPacket> nextReadPacket();
    /// @brief Takes a frame from the host during a READ_FLASH; answers the final digest frame
    /// when the read is over.
    std::optional<std::vector<std::uint8_t>> takeReadAcknowledgement(
        const std::vector<std::uint8_t>& frame);

  private:
    struct Download {
        bool deflate = false;
        std::uint32_t offset = 0, size = 0, blocks = 0, blockSize = 0;
        std::uint32_t nextSequence = 0;
        std::uint64_t produced = 0;
    };

    struct FlashRead {
        std::uint32_t address = 0, length = 0, packetSize = 0, inFlight = 0;
        std::uint32_t sent = 0, acknowledged = 0;
        vexlo::flashing::Md5 md5;
    };

    /// Carries out a request taken at `pick`; sets when its answer goes out.
    RomOutcome dispatch(const vexlo::flashing::LoaderRequest& request, double pick,
                        double& answerAt);
    RomOutcome begin(const vexlo::flashing::LoaderRequest& request, bool deflate, double pick);
    RomOutcome data(const vexlo::flashing::LoaderRequest& request, bool deflate, double pick);
    RomOutcome eraseRegion(std::uint32_t offset, std::uint32_t size, double pick);
    /// Erases the next unit of the pending region; answers its time.
    double eraseNextUnit();
    /// Erases ahead in the idle time before `until`.
    void eraseAhead(double until);

    const SimOptions& options_;
    SimulatedRom& chip_;
    SimFlash& flash_;
    bool appRunning_ = false;
    std::uint32_t configuredFlashSize_ = 0;
    std::optional<Download> download_;
    std::optional<FlashRead> read_;
    std::unique_ptr<SimInflater> inflater_;
    std::optional<std::uint8_t> pendingError_;  ///< a write failed after its block was answered
    std::uint32_t eraseCursor_ = 0, eraseEnd_ = 0;
    double workDone_ = 0;   ///< when the stub is done with the command before
    double flashFree_ = 0;  ///< when the flash has finished its last erase or program
};

}  // namespace vexlo::sim
