#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "esp32/image_segment.h"

namespace vexlo::flashing {

/// @brief Every byte that images place in flash, looked up by address. Holds pointers into the
/// segments it was made from, which must outlive it.
class FlashView {
  public:
    /// @brief The bytes of image files, each byte knowing its file.
    explicit FlashView(const std::vector<PlacedImageFile>& files);
    /// @brief The bytes of segments about to be written (all of "file" 0).
    explicit FlashView(const std::vector<ImageSegment>& segments);

    struct Found {
        std::size_t file;
        std::span<const std::uint8_t> bytes;  ///< from the address to the end of its run
    };

    /// @brief The placed bytes from the address on, up to the end of the run that holds it.
    std::optional<Found> at(std::uint32_t address) const;
    /// @brief Whether any byte is placed below the address.
    bool anyBelow(std::uint32_t address) const;
    /// @brief Whether any byte is placed in [address, address + size).
    bool anyWithin(std::uint32_t address, std::uint32_t size) const;
    /// @brief Whether every byte placed in [address, address + size) is 0xFF (erased flash).
    bool erasedWithin(std::uint32_t address, std::uint32_t size) const;

  private:
    struct Piece {
        std::size_t file;
        const ImageSegment* segment;
    };
    std::vector<Piece> pieces_;
};

}  // namespace vexlo::flashing
