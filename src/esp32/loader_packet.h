#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::flashing {

/// @brief Command codes of the ESP32 ROM serial bootloader.
enum class LoaderOp : std::uint8_t {
    FlashBegin = 0x02,
    FlashData = 0x03,
    FlashEnd = 0x04,
    MemBegin = 0x05,
    MemEnd = 0x06,
    MemData = 0x07,
    Sync = 0x08,
    WriteReg = 0x09,
    ReadReg = 0x0A,
    SpiSetParams = 0x0B,
    SpiAttach = 0x0D,
    ReadFlashSlow = 0x0E,  ///< the ROM's own flash read, 64 bytes per command
    ChangeBaudrate = 0x0F,
    FlashDeflBegin = 0x10,
    FlashDeflData = 0x11,
    FlashDeflEnd = 0x12,
    SpiFlashMd5 = 0x13,
    // Only the flasher stub knows these.
    EraseFlash = 0xD0,
    EraseRegion = 0xD1,
    ReadFlash = 0xD2,
};

/// @brief The command's name as the protocol documentation spells it (e.g. "FLASH_DEFL_DATA").
std::string loaderOpName(std::uint8_t op);

/// @brief Error codes of the ROM's status bytes.
enum class RomError : std::uint8_t {
    InvalidMessage = 0x05,
    FailedToAct = 0x06,
    InvalidCrc = 0x07,
    FlashWriteError = 0x08,
    FlashReadError = 0x09,
    FlashReadLengthError = 0x0A,
    DeflateError = 0x0B,
};

/// @brief Error codes of the flasher stub's status bytes (0xC0 upwards; 0xFF: not implemented).
enum class StubError : std::uint8_t {
    BadDataLength = 0xC0,
    BadDataChecksum = 0xC1,
    BadBlockSize = 0xC2,
    InvalidCommand = 0xC3,
    FailedSpiOperation = 0xC4,
    FailedSpiUnlock = 0xC5,
    NotInFlashMode = 0xC6,
    InflateError = 0xC7,
    NotEnoughData = 0xC8,
    TooMuchData = 0xC9,
    NotImplemented = 0xFF,
};

/// @brief Status bytes at the end of a response: four from the ESP32 ROM, two from the stub.
inline constexpr std::size_t kRomStatusBytes = 4;
inline constexpr std::size_t kStubStatusBytes = 2;

/// @brief A readable text for an error code of the ROM or the stub.
std::string romErrorText(std::uint8_t error);

/// @brief Checksum of a data block: XOR of its bytes, seeded with 0xEF.
std::uint32_t loaderChecksum(const std::uint8_t* data, std::size_t size);

/// @brief A request from the host: direction 0x00, op, size, checksum, payload.
struct LoaderRequest {
    std::uint8_t op = 0;
    std::uint32_t checksum = 0;
    std::vector<std::uint8_t> payload;
};

/// @brief A response of the chip: direction 0x01, op, size, value, payload ending in status.
struct LoaderResponse {
    std::uint8_t op = 0;
    std::uint32_t value = 0;
    std::vector<std::uint8_t> data;  ///< payload without the four status bytes
    std::uint8_t status = 0;
    std::uint8_t error = 0;
};

/// @brief The packet of a request (not yet SLIP-framed).
std::vector<std::uint8_t> encodeRequest(const LoaderRequest& request);
/// @brief The packet of a response, status bytes appended (not yet SLIP-framed).
std::vector<std::uint8_t> encodeResponse(const LoaderResponse& response,
                                         std::size_t statusBytes = kRomStatusBytes);

/// @brief Why a packet could not be read as a request or response.
struct PacketProblem {
    std::string text;
};

/// @brief Reads a request packet; a problem when the header or size does not fit.
std::optional<PacketProblem> decodeRequest(const std::vector<std::uint8_t>& packet,
                                           LoaderRequest& request);
/// @brief Reads a response packet ending in `statusBytes` status bytes.
std::optional<PacketProblem> decodeResponse(const std::vector<std::uint8_t>& packet,
                                            LoaderResponse& response,
                                            std::size_t statusBytes = kRomStatusBytes);

/// @brief Little-endian helpers for payloads.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint32_t getU32(const std::uint8_t* bytes);
/// @brief A payload of 32-bit little-endian words.
std::vector<std::uint8_t> wordsPayload(std::initializer_list<std::uint32_t> words);

}  // namespace vexlo::flashing
