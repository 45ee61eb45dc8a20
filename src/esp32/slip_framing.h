#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::flashing {

/// @brief SLIP frame delimiter and escape bytes of the ESP32 serial bootloader.
inline constexpr std::uint8_t kSlipEnd = 0xC0;
inline constexpr std::uint8_t kSlipEsc = 0xDB;
inline constexpr std::uint8_t kSlipEscEnd = 0xDC;
inline constexpr std::uint8_t kSlipEscEsc = 0xDD;

/// @brief One packet as a SLIP frame: 0xC0, the escaped bytes, 0xC0.
std::vector<std::uint8_t> slipEncode(const std::vector<std::uint8_t>& packet);

/// @brief What the decoder found on the line: a whole frame, or a frame spoiled by a bad escape.
struct SlipEvent {
    enum class Kind { Frame, BadEscape };
    Kind kind = Kind::Frame;
    std::vector<std::uint8_t> bytes;  ///< the unescaped packet; for BadEscape the two bytes
};

/// @brief Incremental SLIP decoder: bytes go in as they arrive, frames come out.
///
/// Bytes outside frames (a boot banner, noise) are kept apart as text for diagnostics. A
/// delimiter that follows a delimiter starts the frame afresh, so idle delimiters are harmless.
class SlipDecoder {
  public:
    /// @brief Takes received bytes.
    void feed(const std::uint8_t* data, std::size_t size);
    /// @brief The next decoded frame or escape error, if one is complete.
    std::optional<SlipEvent> next();
    /// @brief Drops every partial or pending frame and the noise collected so far.
    void reset();
    /// @brief Forgets the bytes received outside frames so far; a frame under way goes on.
    void forgetNoise() { noise_.clear(); }
    /// @brief Bytes received outside frames since the last reset (the last few KB).
    const std::string& noise() const { return noise_; }
    /// @brief Whether a frame has begun and not ended yet.
    bool inFrame() const { return inFrame_; }

  private:
    std::deque<SlipEvent> ready_;
    std::vector<std::uint8_t> current_;
    std::string noise_;
    bool inFrame_ = false;
    bool escaped_ = false;
    bool spoiled_ = false;
};

}  // namespace vexlo::flashing
