#include "esp32/board_firmware.h"

#include <span>

#include "esp32/boot_application.h"
#include "esp32/flash_view.h"

namespace vexlo::flashing {

namespace {

using namespace esp_image;

/// The flash bytes of a region, cut at the end of the flash.
std::vector<std::uint8_t> readBytes(const FlashReader& read, std::uint32_t address,
                                    std::uint32_t size, std::uint32_t flashSize) {
    if (address >= flashSize)
        return {};
    size = std::min(size, flashSize - address);
    return read(address, size);
}

std::string describe(const AppDescription& app) {
    std::string text = app.projectName.empty() ? "?" : app.projectName;
    if (!app.version.empty())
        text += " " + app.version;
    std::string built = app.date;
    if (!app.time.empty())
        built += (built.empty() ? "" : " ") + app.time;
    if (!app.idfVersion.empty())
        built += (built.empty() ? "" : ", ") + std::string("IDF ") + app.idfVersion;
    if (!built.empty())
        text += " (" + built + ")";
    return text;
}

}  // namespace

BoardFirmware readBoardFirmware(Esp32Chip& chip, std::uint32_t flashSize) {
    return readBoardFirmware(
        [&chip](std::uint32_t address, std::uint32_t size) {
            return chip.readFlash(address, size, [](std::size_t) {});
        },
        flashSize);
}

BoardFirmware readBoardFirmware(const FlashReader& read, std::uint32_t flashSize) {
    BoardFirmware firmware;
    const std::vector<std::uint8_t> tableBytes =
        readBytes(read, kPartitionTableAddress, kPartitionTableSize, flashSize);
    firmware.table = readPartitionTable(tableBytes);
    if (!firmware.table || firmware.table->damaged)
        return firmware;
    const std::vector<std::uint8_t> bootloader =
        readBytes(read, kBootloaderAddress, kHeaderSize, flashSize);
    const std::optional<ImageHeader> boot = readImageHeader(bootloader);
    if (!boot || boot->chipId != kEsp32ChipId)
        return firmware;
    std::vector<std::uint8_t> entries[2];
    if (const Partition* otadata =
            findPartition(*firmware.table, kDataPartition, kOtaDataSubtype)) {
        for (int i = 0; i < 2; ++i)
            entries[i] =
                readBytes(read, otadata->offset + i * kOtaEntrySpacing, kOtaEntrySize, flashSize);
    }
    const Partition* app = bootApplication(*firmware.table, entries[0], entries[1]);
    if (app == nullptr)
        return firmware;
    firmware.application =
        readAppDescription(readBytes(read, app->offset, kAppDescriptionEnd, flashSize));
    return firmware;
}

std::optional<AppDescription> imageFirmware(const std::vector<ImageSegment>& image) {
    const FlashView view(image);
    if (const auto place = view.at(kPartitionTableAddress)) {
        const std::optional<PartitionTable> table = readPartitionTable(place->bytes);
        if (table && !table->damaged) {
            std::span<const std::uint8_t> entries[2];
            if (const Partition* otadata = findPartition(*table, kDataPartition, kOtaDataSubtype)) {
                for (int i = 0; i < 2; ++i) {
                    if (auto found = view.at(otadata->offset + i * kOtaEntrySpacing))
                        entries[i] = found->bytes;
                }
            }
            if (const Partition* app = bootApplication(*table, entries[0], entries[1])) {
                if (auto found = view.at(app->offset))
                    return readAppDescription(found->bytes);
            }
            return std::nullopt;
        }
    }
    for (const ImageSegment& segment : image) {
        if (auto app = readAppDescription(segment.data))
            return app;
    }
    return std::nullopt;
}

std::vector<std::string> firmwareLines(const std::optional<AppDescription>& board,
                                       const std::optional<AppDescription>& file,
                                       const ReportTexts& texts) {
    std::vector<std::string> lines;
    lines.push_back(board ? fillIn(texts.onTheBoard, {{"firmware", describe(*board)}})
                          : texts.nothingOnTheBoard);
    lines.push_back(file ? fillIn(texts.inTheFile, {{"firmware", describe(*file)}})
                         : texts.nothingInTheFile);
    if (board && file && board->projectName != file->projectName) {
        lines.push_back(fillIn(texts.otherProject,
                               {{"file", file->projectName}, {"board", board->projectName}}));
    }
    return lines;
}

}  // namespace vexlo::flashing
