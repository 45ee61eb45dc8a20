#include "data_request.h"

namespace vexlo::sim {

using vexlo::flashing::getU32;

namespace {
constexpr std::size_t kHeaderSize = 16;
}

std::optional<BeginRequest> parseBegin(const vexlo::flashing::LoaderRequest& request) {
    if (request.payload.size() != 16)
        return std::nullopt;
    const std::uint8_t* words = request.payload.data();
    return BeginRequest{getU32(words), getU32(words + 4), getU32(words + 8), getU32(words + 12)};
}

std::optional<DataBlock> parseDataBlock(const vexlo::flashing::LoaderRequest& request) {
    if (request.payload.size() < kHeaderSize)
        return std::nullopt;
    DataBlock block;
    block.length = getU32(&request.payload[0]);
    block.sequence = getU32(&request.payload[4]);
    block.bytes = request.payload.data() + kHeaderSize;
    block.size = request.payload.size() - kHeaderSize;
    block.checksumMatches =
        request.checksum == vexlo::flashing::loaderChecksum(block.bytes, block.size);
    return block;
}

}  // namespace vexlo::sim
