#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "esp32/loader_packet.h"

namespace vexlo::sim {

/// @brief The four words of a FLASH_BEGIN, FLASH_DEFL_BEGIN or MEM_BEGIN request: size, block
/// count, block size, offset (or RAM address).
struct BeginRequest {
    std::uint32_t size = 0, blocks = 0, blockSize = 0, offset = 0;
};

/// @brief Reads a begin request; nothing when its payload is not exactly the four words.
std::optional<BeginRequest> parseBegin(const vexlo::flashing::LoaderRequest& request);

/// @brief A data request (FLASH_DATA, FLASH_DEFL_DATA, MEM_DATA): its header words (length,
/// sequence, 0, 0) and the data after them, which stays in the request.
struct DataBlock {
    std::uint32_t length = 0;    ///< the length the header gives
    std::uint32_t sequence = 0;  ///< the block's sequence number
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;          ///< the data actually sent
    bool checksumMatches = false;  ///< the request's checksum is the data's
    bool lengthMatches() const { return length == size; }
};

/// @brief Reads a data request; nothing when its payload is shorter than the header.
std::optional<DataBlock> parseDataBlock(const vexlo::flashing::LoaderRequest& request);

}  // namespace vexlo::sim
