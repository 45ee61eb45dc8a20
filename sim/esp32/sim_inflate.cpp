#include "sim_inflate.h"

#include <stdexcept>

namespace vexlo::sim {

SimInflater::SimInflater() {
    if (inflateInit(&stream_) != Z_OK)
        throw std::runtime_error("inflateInit failed");
}

SimInflater::~SimInflater() {
    inflateEnd(&stream_);
}

std::optional<std::vector<std::uint8_t>> SimInflater::inflateBlock(const std::uint8_t* bytes,
                                                                   std::size_t size,
                                                                   std::uint64_t room) {
    std::vector<std::uint8_t> result;
    std::vector<std::uint8_t> out(64 * 1024);
    stream_.next_in = const_cast<Bytef*>(bytes);
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in > 0 && !ended_) {
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t produced = out.size() - stream_.avail_out;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return std::nullopt;
        if (result.size() + produced > room)
            return std::nullopt;  // more than announced
        result.insert(result.end(), out.begin(), out.begin() + produced);
        if (status == Z_STREAM_END)
            ended_ = true;
        if (produced == 0 && status == Z_BUF_ERROR)
            break;
    }
    return result;
}

}  // namespace vexlo::sim
