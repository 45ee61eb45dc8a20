#include "esp32/loader_packet.h"

#include <cstdio>

namespace vexlo::flashing {

namespace {

constexpr std::uint8_t kRequestDirection = 0x00;
constexpr std::uint8_t kResponseDirection = 0x01;
constexpr std::size_t kHeaderSize = 8;

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

void putHeader(std::vector<std::uint8_t>& out, std::uint8_t direction, std::uint8_t op,
               std::size_t size, std::uint32_t word) {
    out.push_back(direction);
    out.push_back(op);
    out.push_back(static_cast<std::uint8_t>(size & 0xFF));
    out.push_back(static_cast<std::uint8_t>((size >> 8) & 0xFF));
    putU32(out, word);
}

}  // namespace

std::string loaderOpName(std::uint8_t op) {
    switch (static_cast<LoaderOp>(op)) {
        case LoaderOp::FlashBegin:
            return "FLASH_BEGIN";
        case LoaderOp::FlashData:
            return "FLASH_DATA";
        case LoaderOp::FlashEnd:
            return "FLASH_END";
        case LoaderOp::MemBegin:
            return "MEM_BEGIN";
        case LoaderOp::MemEnd:
            return "MEM_END";
        case LoaderOp::MemData:
            return "MEM_DATA";
        case LoaderOp::Sync:
            return "SYNC";
        case LoaderOp::WriteReg:
            return "WRITE_REG";
        case LoaderOp::ReadReg:
            return "READ_REG";
        case LoaderOp::SpiSetParams:
            return "SPI_SET_PARAMS";
        case LoaderOp::SpiAttach:
            return "SPI_ATTACH";
        case LoaderOp::ReadFlashSlow:
            return "READ_FLASH_SLOW";
        case LoaderOp::ChangeBaudrate:
            return "CHANGE_BAUDRATE";
        case LoaderOp::FlashDeflBegin:
            return "FLASH_DEFL_BEGIN";
        case LoaderOp::FlashDeflData:
            return "FLASH_DEFL_DATA";
        case LoaderOp::FlashDeflEnd:
            return "FLASH_DEFL_END";
        case LoaderOp::SpiFlashMd5:
            return "SPI_FLASH_MD5";
        case LoaderOp::EraseFlash:
            return "ERASE_FLASH";
        case LoaderOp::EraseRegion:
            return "ERASE_REGION";
        case LoaderOp::ReadFlash:
            return "READ_FLASH";
    }
    return "command " + hexByte(op);
}

std::string romErrorText(std::uint8_t error) {
    switch (static_cast<RomError>(error)) {
        case RomError::InvalidMessage:
            return "Received message is invalid";
        case RomError::FailedToAct:
            return "Failed to act on received message";
        case RomError::InvalidCrc:
            return "Invalid CRC in message";
        case RomError::FlashWriteError:
            return "Flash write error";
        case RomError::FlashReadError:
            return "Flash read error";
        case RomError::FlashReadLengthError:
            return "Flash read length error";
        case RomError::DeflateError:
            return "Deflate error";
    }
    switch (static_cast<StubError>(error)) {
        case StubError::BadDataLength:
            return "Bad data length";
        case StubError::BadDataChecksum:
            return "Bad data checksum";
        case StubError::BadBlockSize:
            return "Bad data block size";
        case StubError::InvalidCommand:
            return "Invalid command";
        case StubError::FailedSpiOperation:
            return "SPI operation failed";
        case StubError::FailedSpiUnlock:
            return "SPI unlock failed";
        case StubError::NotInFlashMode:
            return "Not in flash mode";
        case StubError::InflateError:
            return "Inflate error";
        case StubError::NotEnoughData:
            return "Not enough data";
        case StubError::TooMuchData:
            return "Too much data";
        case StubError::NotImplemented:
            return "Command not implemented";
    }
    return "Unknown error " + hexByte(error);
}

std::uint32_t loaderChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint8_t sum = 0xEF;
    for (std::size_t i = 0; i < size; ++i)
        sum ^= data[i];
    return sum;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

std::uint32_t getU32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::vector<std::uint8_t> wordsPayload(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    out.reserve(words.size() * 4);
    for (std::uint32_t word : words)
        putU32(out, word);
    return out;
}

std::vector<std::uint8_t> encodeRequest(const LoaderRequest& request) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + request.payload.size());
    putHeader(out, kRequestDirection, request.op, request.payload.size(), request.checksum);
    out.insert(out.end(), request.payload.begin(), request.payload.end());
    return out;
}

std::vector<std::uint8_t> encodeResponse(const LoaderResponse& response, std::size_t statusBytes) {
    std::vector<std::uint8_t> out;
    const std::size_t size = response.data.size() + statusBytes;
    out.reserve(kHeaderSize + size);
    putHeader(out, kResponseDirection, response.op, size, response.value);
    out.insert(out.end(), response.data.begin(), response.data.end());
    out.push_back(response.status);
    out.push_back(response.error);
    out.insert(out.end(), statusBytes - 2, 0);
    return out;
}

std::optional<PacketProblem> decodeRequest(const std::vector<std::uint8_t>& packet,
                                           LoaderRequest& request) {
    if (packet.size() < kHeaderSize)
        return PacketProblem{"packet shorter than its header"};
    if (packet[0] != kRequestDirection) {
        return PacketProblem{"invalid direction byte " + hexByte(packet[0])};
    }
    const std::size_t size = packet[2] | (packet[3] << 8);
    if (size != packet.size() - kHeaderSize) {
        return PacketProblem{"size field " + std::to_string(size) + " does not match the " +
                             std::to_string(packet.size() - kHeaderSize) + " bytes sent"};
    }
    request.op = packet[1];
    request.checksum = getU32(&packet[4]);
    request.payload.assign(packet.begin() + kHeaderSize, packet.end());
    return std::nullopt;
}

std::optional<PacketProblem> decodeResponse(const std::vector<std::uint8_t>& packet,
                                            LoaderResponse& response, std::size_t statusBytes) {
    if (packet.empty())
        return PacketProblem{"empty packet"};
    if (packet[0] != kResponseDirection) {
        return PacketProblem{"Invalid head of packet (" + hexByte(packet[0]) + ")"};
    }
    if (packet.size() < kHeaderSize)
        return PacketProblem{"packet shorter than its header"};
    const std::size_t size = packet[2] | (packet[3] << 8);
    if (size != packet.size() - kHeaderSize) {
        return PacketProblem{"size field " + std::to_string(size) + " does not match the " +
                             std::to_string(packet.size() - kHeaderSize) + " bytes received"};
    }
    if (size < statusBytes)
        return PacketProblem{"response without status bytes"};
    response.op = packet[1];
    response.value = getU32(&packet[4]);
    const auto status = packet.end() - static_cast<std::ptrdiff_t>(statusBytes);
    response.data.assign(packet.begin() + kHeaderSize, status);
    response.status = status[0];
    response.error = status[1];
    return std::nullopt;
}

}  // namespace vexlo::flashing
