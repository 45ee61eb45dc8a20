#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "esp32/loader_packet.h"

namespace vexlo::sim {

/// @brief The flasher stub's serial input, as Espressif's ESP32 stub receives it (esptool's
/// flasher_stub: slip.c, stub_flasher.c).
///
/// Commands arrive through an interrupt handler that feeds every byte to one SLIP state
/// machine: 0xC0 starts a frame when none is open and ends the open one otherwise, bytes outside
/// a frame are dropped, 0xDB escapes. It has no notion of a frame's start: a host that left a
/// frame half sent leaves it open, the next host's leading 0xC0 closes it, and from then on each
/// frame's leading 0xC0 ends an empty frame and its trailing one opens the next, until a lone
/// 0xC0 sets it right. The bytes go into two buffers of 16 KB + 64 used in turn; a finished
/// frame, or a buffer filled, becomes the command the main loop takes, read from the whole
/// buffer: a short or empty frame is read with what earlier frames left there (op, length,
/// checksum and data).
///
/// While the stub serves a READ_FLASH it reads its acknowledgements itself, one frame at a time
/// from the first 0xC0 on, keeping its first four bytes; the interrupt handler's state waits.
class StubReceiver {
  public:
    StubReceiver();

    /// @brief Bytes from the line, in order.
    void feed(const std::uint8_t* bytes, std::size_t size);

    /// @brief The next command the main loop takes; nothing until a frame is finished.
    std::optional<vexlo::flashing::LoaderRequest> nextCommand();

    /// @brief A READ_FLASH acknowledgement frame: how many bytes it held (at most 4 are kept)
    /// and their value.
    struct Acknowledgement {
        std::size_t length = 0;
        std::uint32_t value = 0;
    };
    /// @brief The next acknowledgement frame; nothing until one is finished.
    std::optional<Acknowledgement> nextAcknowledgement();

    /// @brief The stub's largest data block (MAX_WRITE_BLOCK).
    static constexpr std::size_t kMaxWriteBlock = 0x4000;

  private:
    enum class SlipState { NoFrame, Frame, Escaping };
    /// The byte a frame gets, kNoByte, or kFrameEnd.
    static int receiveByte(std::uint8_t byte, SlipState& state);
    static constexpr int kNoByte = -1;
    static constexpr int kFrameEnd = -2;

    std::deque<std::uint8_t> input_;
    SlipState state_ = SlipState::NoFrame;
    std::array<std::vector<std::uint8_t>, 2> buffers_;
    std::size_t reading_ = 0;  ///< the buffer bytes go into
    std::size_t read_ = 0;     ///< bytes in it so far
    SlipState ackState_ = SlipState::NoFrame;
    std::size_t ackLength_ = 0;
    std::array<std::uint8_t, 4> ackBytes_{};
};

}  // namespace vexlo::sim
