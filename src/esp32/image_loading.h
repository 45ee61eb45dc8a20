#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "esp32/boot_image_check.h"
#include "esp32/image_segment.h"

namespace vexlo::flashing {

/// @brief The bytes of one image file as segments: a .bin at the address given for it, an Intel
/// .hex at the addresses it holds; throws FatalError when the file cannot be read or is empty.
std::vector<ImageSegment> loadImageFile(std::uint32_t address, const std::string& pathUtf8);

/// @brief Loads every (address, file) pair, each file's segments kept apart (for the checks).
std::vector<PlacedImageFile> loadImageFiles(
    const std::vector<std::pair<std::uint32_t, std::string>>& files);

/// @brief Lays the files' segments out as loadImages does.
std::vector<ImageSegment> layOutImages(std::vector<PlacedImageFile> files);

/// @brief Loads every (address, file) pair and lays the segments out for the ROM: sorted, each
/// started at the beginning of its flash sector and padded to a multiple of 4 bytes (with 0xFF),
/// and joined (gaps filled with 0xFF) where two of them share a sector, since the ROM erases
/// whole sectors before it writes and refuses a region that starts inside one. Overlapping
/// images are a FatalError.
std::vector<ImageSegment> loadImages(
    const std::vector<std::pair<std::uint32_t, std::string>>& files);

/// @brief The boot check of one file written at `address`, as write_flash would make it; a file
/// that cannot be read is a finding of its own (CannotBoot, with the reason).
BootImageFinding checkImageFile(std::uint32_t address, const std::string& pathUtf8);

/// @brief The flash size a single file written at 0x0 fills exactly (1, 2, 4, 8 or 16 MB): a
/// whole-flash image, such as a backup; nothing for anything else.
std::optional<std::uint32_t> wholeFlashSize(const std::vector<PlacedImageFile>& files);

/// @brief Refuses (FatalError) any segment that does not fit in `flashSize` bytes.
void checkImagesFit(const std::vector<ImageSegment>& segments, std::uint32_t flashSize);

}  // namespace vexlo::flashing
