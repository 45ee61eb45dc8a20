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
#include "stub_receiver.h"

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

/// @brief The flasher stub running on the simulated chip: its commands (two status bytes, the
/// error code first, as Espressif's stub sends them; MD5 as 16 raw bytes, ERASE_FLASH and
/// ERASE_REGION, a baud change given the new and the old rate) and its pipelined timing. A data
/// block is acknowledged as soon as it has arrived and is written afterwards, while the next one
/// comes in; the next command is taken once that write is done. The region of a write is erased
/// just in time, a 64 KB block at once where the rest of the region covers one, and ahead while
/// the stub waits for data. Like the real stub it does not check a data block's sequence number.
///
/// Its input is the real stub's (StubReceiver): a frame left half sent by a host that went away
/// puts it out of step with every later host until a lone 0xC0 ends that frame, and each frame
/// finished out of step is taken as the command that a buffer still holds.
///
/// A compressed write goes through the stub's 32 KB output buffer: inflated bytes are written
/// when it is full and at the end of the stream. Its fill level is the stub's and survives a
/// new FLASH_DEFL_BEGIN: a stream cut short leaves bytes there that the next stream writes
/// first, shifting its own. FLASH_END and FLASH_DEFL_END answer "not enough data" while the
/// region announced is not all written, and leave the write open; a new FLASH_BEGIN or
/// FLASH_DEFL_BEGIN starts afresh (but for that buffer).
///
/// It answers a SYNC as the stub does, eight times with 0 in the value field (the ROM puts a
/// non-zero word there), so that a host tells a running stub from the ROM.
///
/// READ_FLASH (offset, length, packet size, bytes in flight) is answered, then the stub sends
/// the region in packets of the packet size (at most a 4 KB sector, else it sends nothing), never
/// more than the bytes in flight beyond what the host has acknowledged. It reads each
/// acknowledgement frame itself and keeps its first four bytes as the count of bytes received;
/// a frame of fewer bytes, a count of the whole region, or one beyond what was sent ends the read
/// with the 16-byte MD5 of what it sent. Any frame of four bytes or more counts: a host's SYNC
/// acknowledges 0x00240800 bytes.
class SimulatedStub {
  public:
    /// @brief `chip` holds the registers, the line rate and the counters. Like the real stub,
    /// it attaches the SPI flash when it starts.
    SimulatedStub(const SimOptions& options, SimulatedRom& chip, SimFlash& flash);
    ~SimulatedStub();

    /// @brief Handles a request whose last byte arrived at `arrival` (seconds on the simulator's
    /// clock); the outcome's busy time runs from then to the answer.
    RomOutcome handle(const vexlo::flashing::LoaderRequest& request, double arrival);

    /// @brief Bytes from the line, in the order they came.
    void feed(const std::uint8_t* bytes, std::size_t size) { receiver_.feed(bytes, size); }

    /// @brief What the stub makes of its input next.
    struct Input {
        enum class Kind {
            Command,        ///< a command to handle()
            ReadContinues,  ///< an acknowledgement let more READ_FLASH packets out
            ReadEnded,      ///< the READ_FLASH is over: `digest` goes out
        };
        Kind kind = Kind::Command;
        vexlo::flashing::LoaderRequest request;
        std::vector<std::uint8_t> digest;
    };
    std::optional<Input> nextInput();

    /// @brief Whether a READ_FLASH is being served.
    bool reading() const { return read_.has_value(); }
    /// @brief The next packet of a READ_FLASH that the flow control lets out, and the time the
    /// stub takes to read it; nothing when it must wait for an acknowledgement.
    struct ReadPacket {
        std::vector<std::uint8_t> bytes;
        double readSeconds = 0;
    };
    std::optional<ReadPacket> nextReadPacket();

  private:
    struct Download {
        bool deflate = false;
        std::uint32_t offset = 0, size = 0, blockSize = 0;
        std::uint32_t written = 0;  ///< bytes written to the flash so far
        std::uint32_t remaining() const { return size - written; }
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
    /// Writes bytes where the open write has got to, at most what it still expects; answers
    /// when the flash is done with them.
    double writeOut(const std::uint8_t* bytes, std::size_t size, double at);
    /// Feeds a compressed block through the inflater and the output buffer.
    void inflateBlock(const std::uint8_t* bytes, std::size_t size, double& at);

    const SimOptions& options_;
    SimulatedRom& chip_;
    SimFlash& flash_;
    bool appRunning_ = false;
    std::uint32_t configuredFlashSize_ = 0;
    std::optional<Download> download_;
    std::optional<FlashRead> read_;
    std::unique_ptr<SimInflater> inflater_;
    std::optional<std::uint8_t> pendingError_;  ///< a write failed after its block was answered
    std::vector<std::uint8_t> outputBuffer_;    ///< inflated bytes not yet written (32 KB at most)
    StubReceiver receiver_;
    std::uint32_t eraseCursor_ = 0, eraseEnd_ = 0;
    double workDone_ = 0;   ///< when the stub is done with the command before
    double flashFree_ = 0;  ///< when the flash has finished its last erase or program
};

}  // namespace vexlo::sim
