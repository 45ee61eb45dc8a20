#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlo::sim {

/// @brief The zlib stream of one compressed flash download, fed block by block.
class SimInflater {
  public:
    SimInflater();
    ~SimInflater();
    SimInflater(const SimInflater&) = delete;
    SimInflater& operator=(const SimInflater&) = delete;

    /// @brief Inflates one block of the stream; nothing when the data is no valid deflate stream
    /// or gives more than `room` bytes.
    std::optional<std::vector<std::uint8_t>> inflateBlock(const std::uint8_t* bytes,
                                                          std::size_t size, std::uint64_t room);
    /// @brief Whether the stream's end has been inflated.
    bool ended() const { return ended_; }

  private:
    z_stream stream_{};
    bool ended_ = false;
};

}  // namespace vexlo::sim
