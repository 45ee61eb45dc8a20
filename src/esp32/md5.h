#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlo::flashing {

/// @brief MD5 digest (RFC 1321), as the ROM's SPI_FLASH_MD5 command computes it.
class Md5 {
  public:
    Md5();
    /// @brief Adds bytes to the message.
    void update(const std::uint8_t* data, std::size_t size);
    /// @brief Adds `count` copies of one byte (e.g. erased flash, 0xFF).
    void updateRepeated(std::uint8_t byte, std::size_t count);
    /// @brief Ends the message; the digest as 16 bytes. The object is spent afterwards.
    std::array<std::uint8_t, 16> finish();
    /// @brief Ends the message; the digest as 32 lower-case hex digits.
    std::string finishHex();

    /// @brief The hex digest of a whole buffer.
    static std::string hexOf(const std::uint8_t* data, std::size_t size);

  private:
    void block(const std::uint8_t* chunk);

    std::array<std::uint32_t, 4> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace vexlo::flashing
