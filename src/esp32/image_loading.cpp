#include "esp32/image_loading.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/app_paths.h"
#include "esp32/chip_tool.h"
#include "esp32/esp32_registers.h"
#include "esp32/intel_hex.h"
#include "esp32/tool_arguments.h"

namespace vexlo::flashing {

namespace {

constexpr std::uintmax_t kLargestImageFile = 64u << 20;

std::string hex32(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

bool endsWithHex(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".hex";
}

std::vector<std::uint8_t> readWholeFile(const std::string& pathUtf8) {
    const auto path = vexlo::app::pathFromUtf8(pathUtf8);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw FatalError("The image " + pathUtf8 + " is a folder, not a file");
    }
    // No ESP32 flash holds more than 16 MB; an Intel HEX text takes under 3 bytes per byte.
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > kLargestImageFile) {
        throw FatalError("The image file " + pathUtf8 + " is too large (" + std::to_string(size) +
                         " bytes) for any ESP32 flash");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FatalError("Cannot open the image file " + pathUtf8);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw FatalError("Cannot read the image file " + pathUtf8);
    return bytes;
}

}  // namespace

std::vector<ImageSegment> loadImageFile(std::uint32_t address, const std::string& pathUtf8) {
    std::vector<std::uint8_t> bytes = readWholeFile(pathUtf8);
    if (bytes.empty())
        throw FatalError("The image file " + pathUtf8 + " is empty");
    if (endsWithHex(pathUtf8)) {
        try {
            return parseIntelHex(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const FatalError& error) {
            throw FatalError(pathUtf8 + ": " + error.what());
        }
    }
    return {ImageSegment{address, std::move(bytes)}};
}

std::vector<PlacedImageFile> loadImageFiles(
    const std::vector<std::pair<std::uint32_t, std::string>>& files) {
    std::vector<PlacedImageFile> placed;
    for (const auto& [address, path] : files) {
        PlacedImageFile file{path, loadImageFile(address, path)};
        for (const ImageSegment& segment : file.segments) {
            if (static_cast<std::uint64_t>(segment.address) + segment.data.size() >
                0x100000000ULL) {
                throw FatalError("The image " + path + " reaches beyond the 4 GB address space");
            }
        }
        placed.push_back(std::move(file));
    }
    return placed;
}

std::vector<ImageSegment> loadImages(
    const std::vector<std::pair<std::uint32_t, std::string>>& files) {
    return layOutImages(loadImageFiles(files));
}

std::vector<ImageSegment> layOutImages(std::vector<PlacedImageFile> files) {
    std::vector<ImageSegment> segments;
    for (PlacedImageFile& file : files) {
        for (ImageSegment& segment : file.segments)
            segments.push_back(std::move(segment));
    }
    std::sort(segments.begin(), segments.end(),
              [](const ImageSegment& a, const ImageSegment& b) { return a.address < b.address; });

    std::vector<ImageSegment> laidOut;
    for (ImageSegment& segment : segments) {
        if (!laidOut.empty()) {
            ImageSegment& previous = laidOut.back();
            const std::uint64_t previousEnd = previous.address + previous.data.size();
            if (segment.address < previousEnd) {
                throw FatalError("Images overlap at address " + hex32(segment.address));
            }
            const std::uint64_t previousSectorEnd = (previousEnd + esp32::kFlashSectorSize - 1) /
                                                    esp32::kFlashSectorSize *
                                                    esp32::kFlashSectorSize;
            if (segment.address < previousSectorEnd) {
                previous.data.resize(segment.address - previous.address, 0xFF);
                previous.data.insert(previous.data.end(), segment.data.begin(), segment.data.end());
                continue;
            }
        }
        laidOut.push_back(std::move(segment));
    }
    for (ImageSegment& segment : laidOut) {
        // The ROM erases whole sectors and refuses a region that starts inside one: a run
        // starts at its sector's start, the bytes before it erased.
        const std::uint32_t lead = segment.address % esp32::kFlashSectorSize;
        segment.address -= lead;
        segment.data.insert(segment.data.begin(), lead, 0xFF);
        segment.data.resize((segment.data.size() + 3) / 4 * 4, 0xFF);
    }
    return laidOut;
}

std::optional<std::uint32_t> wholeFlashSize(const std::vector<PlacedImageFile>& files) {
    if (files.size() != 1 || files.front().segments.size() != 1)
        return std::nullopt;
    const ImageSegment& segment = files.front().segments.front();
    const std::size_t size = segment.data.size();
    if (segment.address != 0 || size < (1u << 20) || size > (16u << 20) || (size & (size - 1)) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(size);
}

void checkImagesFit(const std::vector<ImageSegment>& segments, std::uint32_t flashSize) {
    for (const ImageSegment& segment : segments) {
        const std::uint64_t end = static_cast<std::uint64_t>(segment.address) + segment.data.size();
        if (end > flashSize) {
            throw FatalError("The image at " + hex32(segment.address) + " (" +
                             std::to_string(segment.data.size()) + " bytes, ending at " +
                             hex32(end) + ") does not fit in " + flashSizeText(flashSize) +
                             " of flash; nothing was written");
        }
    }
}

BootImageFinding checkImageFile(std::uint32_t address, const std::string& pathUtf8) {
    try {
        return checkBootImage(loadImageFiles({{address, pathUtf8}}));
    } catch (const FatalError& error) {
        BootImageFinding refusal;
        refusal.kind = BootImageFinding::Kind::CannotBoot;
        refusal.text = error.what();
        std::error_code sizeError;
        const bool empty =
            std::filesystem::file_size(vexlo::app::pathFromUtf8(pathUtf8), sizeError) == 0 &&
            !sizeError;
        refusal.reason =
            empty ? BootImageFinding::Reason::Empty : BootImageFinding::Reason::Unreadable;
        refusal.file = vexlo::app::pathToUtf8(vexlo::app::pathFromUtf8(pathUtf8).filename());
        refusal.detail = error.what();
        return refusal;
    }
}

}  // namespace vexlo::flashing
