#include "esp32/boot_image_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>

#include "app/app_paths.h"
#include "esp32/boot_application.h"
#include "esp32/chip_tool.h"
#include "esp32/esp_image_format.h"
#include "esp32/flash_view.h"

namespace vexlo::flashing {

namespace {

using namespace esp_image;
using Bytes = std::span<const std::uint8_t>;

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(address));
    return text;
}

bool startsWith(Bytes bytes, std::string_view prefix, std::size_t offset = 0) {
    return bytes.size() >= offset + prefix.size() &&
           std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

/// "ZIP", ... for the archive kinds users download firmware in; empty otherwise.
std::string archiveKind(Bytes bytes) {
    if (startsWith(bytes, "PK\x03\x04") || startsWith(bytes, "PK\x05\x06"))
        return "ZIP";
    if (startsWith(bytes, "\x1f\x8b"))
        return "gzip";
    if (startsWith(bytes, "7z\xbc\xaf\x27\x1c"))
        return "7z";
    if (startsWith(bytes, "Rar!\x1a\x07"))
        return "RAR";
    if (startsWith(bytes, std::string_view("\xfd"
                                           "7zXZ\0",
                                           6)))
        return "xz";
    if (startsWith(bytes, "BZh"))
        return "bzip2";
    if (startsWith(bytes, "ustar", 257))
        return "tar";
    return {};
}

/// "PNG", ... for the picture kinds a user may pick by mistake; empty otherwise.
std::string pictureKind(Bytes bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (startsWith(bytes, "\xff\xd8\xff"))
        return "JPEG";
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))
        return "GIF";
    if (startsWith(bytes, "BM") && bytes.size() >= 26)
        return "BMP";
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8))
        return "WebP";
    if (startsWith(bytes, "II*\0") || startsWith(bytes, "MM\0*"))
        return "TIFF";
    return {};
}

std::string anArchive(const std::string& kind) {
    return (kind == "xz" ? "an " : "a ") + kind + " archive";
}

/// No control bytes but line ends and tabs, and mostly ASCII (UTF-8 or GBK comments allowed).
bool looksLikeText(Bytes bytes) {
    const Bytes head = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
    const bool noControls = std::all_of(head.begin(), head.end(), [](std::uint8_t b) {
        return b >= 0x20 ? b != 0x7F : (b == '\t' || b == '\n' || b == '\r' || b == '\f');
    });
    const auto ascii = std::count_if(head.begin(), head.end(), [](auto b) { return b < 0x80; });
    return !head.empty() && noControls && ascii * 4 >= static_cast<long>(head.size()) * 3;
}

bool allErased(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

class Checker {
  public:
    explicit Checker(const std::vector<PlacedImageFile>& files) : files_(files), view_(files) {}

    BootImageFinding run() {
        if (auto refusal = otherChipAtAFileStart())
            return *refusal;
        const std::optional<FlashView::Found> boot = view_.at(kBootloaderAddress);
        if (!boot) {
            if (view_.anyBelow(kBootloaderAddress))
                return endsBeforeBootloader(fileBelowBootloader());
            BootImageFinding sound;
            sound.holdsFirmware = esp32ImageAt(kApplicationAddress);
            return sound;
        }
        if (auto refusal = imageAtZero())
            return *refusal;
        if (auto refusal = bootloader(*boot))
            return *refusal;
        if (auto refusal = partitionsAndApplications())
            return *refusal;
        BootImageFinding sound;
        sound.holdsFirmware = true;
        return sound;
    }

  private:
    using Reason = BootImageFinding::Reason;

    /// Where an application goes on every partition layout the tools make.
    static constexpr std::uint32_t kApplicationAddress = 0x10000;

    BootImageFinding refuse(Reason reason, std::size_t file, std::string text,
                            std::string detail = {}, std::string address = {}) const {
        BootImageFinding finding;
        finding.kind = BootImageFinding::Kind::CannotBoot;
        finding.text = std::move(text);
        finding.reason = reason;
        finding.file = name(file);
        finding.detail = std::move(detail);
        finding.address = std::move(address);
        return finding;
    }

    bool esp32ImageAt(std::uint32_t address) const {
        const std::optional<FlashView::Found> place = view_.at(address);
        if (!place)
            return false;
        const std::optional<ImageLayout> image = readImage(place->bytes);
        return image && image->header.chipId == kEsp32ChipId && image->defect == ImageDefect::None;
    }

    std::string name(std::size_t file) const {
        const std::filesystem::path path = vexlo::app::pathFromUtf8(files_[file].path);
        const std::string fileName = vexlo::app::pathToUtf8(path.filename());
        return fileName.empty() ? files_[file].path : fileName;
    }

    std::size_t fileBelowBootloader() const {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            for (const ImageSegment& segment : files_[i].segments) {
                if (segment.address < kBootloaderAddress)
                    return i;
            }
        }
        return 0;
    }

    /// A file that places bytes below 0x1000 and none at 0x1000 holds no bootloader: no ESP32
    /// firmware is that small.
    BootImageFinding endsBeforeBootloader(std::size_t file) const {
        if (std::optional<BootImageFinding> kind = notFirmwareByKind(file))
            return *kind;
        std::size_t size = 0;
        for (const ImageSegment& segment : files_[file].segments)
            size += segment.data.size();
        return refuse(Reason::TooSmall, file,
                      name(file) + " is only " + std::to_string(size) +
                          " bytes and ends before 0x1000, where the ESP32 starts its "
                          "bootloader: it is not ESP32 firmware. Choose the firmware image "
                          "(.bin or .hex).",
                      std::to_string(size));
    }

    /// An archive, a picture or a text, told by the file's first bytes.
    std::optional<BootImageFinding> notFirmwareByKind(std::size_t file) const {
        const std::vector<ImageSegment>& segments = files_[file].segments;
        const Bytes start = segments.empty() ? Bytes() : Bytes(segments.front().data);
        const std::string fileName = name(file);
        if (const std::string archive = archiveKind(start); !archive.empty()) {
            return refuse(Reason::Archive, file,
                          fileName + " is " + anArchive(archive) +
                              ", not firmware: unpack it and choose the ESP32 firmware image "
                              "inside.",
                          archive);
        }
        if (const std::string picture = pictureKind(start); !picture.empty()) {
            return refuse(Reason::Picture, file,
                          fileName + " is a " + picture +
                              " picture, not firmware: choose the ESP32 firmware image (.bin "
                              "or .hex).",
                          picture);
        }
        if (looksLikeText(start)) {
            return refuse(Reason::Text, file,
                          fileName +
                              " is a text file (a G-code job?), not firmware: choose the ESP32 "
                              "firmware image (.bin or .hex).");
        }
        return std::nullopt;
    }

    BootImageFinding otherChip(std::size_t file, std::uint16_t chipId,
                               std::uint32_t address) const {
        return refuse(Reason::OtherChip, file,
                      name(file) + " is firmware for the " + chipName(chipId) +
                          ", not for the ESP32 (so says its image at " + hexAddress(address) +
                          "): choose the firmware built for the ESP32.",
                      chipName(chipId), hexAddress(address));
    }

    /// An image header of another chip where a file begins. Away from 0x0 and 0x1000 only a
    /// header that is plainly one (a chip id Espressif has given out) counts, as other data
    /// may begin with the magic byte by chance.
    std::optional<BootImageFinding> otherChipAtAFileStart() const {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const auto first = std::min_element(
                files_[i].segments.begin(), files_[i].segments.end(),
                [](const ImageSegment& a, const ImageSegment& b) { return a.address < b.address; });
            if (first == files_[i].segments.end())
                continue;
            const std::optional<ImageHeader> header = readImageHeader(first->data);
            if (!header || header->chipId == kEsp32ChipId)
                continue;
            const bool bootPlace = first->address == 0 || first->address == kBootloaderAddress;
            const bool plausible = header->segmentCount >= 1 &&
                                   header->segmentCount <= kMaxSegments &&
                                   chipName(header->chipId).rfind("ESP32", 0) == 0;
            if (bootPlace || plausible)
                return otherChip(i, header->chipId, first->address);
        }
        return std::nullopt;
    }

    /// The ROM never looks at 0x0: an image there is a part written at the wrong place.
    std::optional<BootImageFinding> imageAtZero() const {
        const std::optional<FlashView::Found> zero = view_.at(0);
        if (!zero)
            return std::nullopt;
        const std::optional<ImageLayout> image = readImage(zero->bytes);
        if (!image)
            return std::nullopt;
        if (image->header.chipId != kEsp32ChipId)
            return otherChip(zero->file, image->header.chipId, 0);
        if (image->hasAppDescriptor) {
            return refuse(Reason::ApplicationAtZero, zero->file,
                          name(zero->file) +
                              " is an ESP32 application image alone, which belongs at 0x10000: "
                              "written at 0x0 it overwrites the bootloader and the board no longer "
                              "starts. Choose the full image (bootloader, partition table and "
                              "application) for 0x0, or write this one at 0x10000.");
        }
        return refuse(
            Reason::BootloaderAtZero, zero->file,
            name(zero->file) +
                " is an ESP32 bootloader image alone, which belongs at 0x1000: written at "
                "0x0 it overwrites the bootloader and the board no longer starts. Choose "
                "the full image for 0x0, or write this one at 0x1000.");
    }

    std::optional<BootImageFinding> bootloader(const FlashView::Found& boot) const {
        const std::optional<ImageLayout> image = readImage(boot.bytes);
        const std::string fileName = name(boot.file);
        if (!image)
            return noBootImage(boot.file);
        if (image->header.chipId != kEsp32ChipId)
            return otherChip(boot.file, image->header.chipId, kBootloaderAddress);
        if (image->hasAppDescriptor) {
            return refuse(Reason::ApplicationAtBootloader, boot.file,
                          fileName +
                              " places an ESP32 application image at 0x1000, where the bootloader "
                              "belongs: the board would no longer start. Write the application at "
                              "0x10000, or choose the full image for 0x0.");
        }
        if (image->defect != ImageDefect::None) {
            return refuse(Reason::DamagedBootloader, boot.file,
                          fileName + " holds a damaged bootloader at 0x1000 (" +
                              defectText(image->defect) +
                              "): the file is corrupted or was not downloaded completely. "
                              "Download the firmware again.",
                          defectText(image->defect));
        }
        return std::nullopt;
    }

    /// What the file is, when no image starts at 0x1000.
    BootImageFinding noBootImage(std::size_t file) const {
        if (std::optional<BootImageFinding> kind = notFirmwareByKind(file))
            return *kind;
        const std::string fileName = name(file);
        const std::optional<FlashView::Found> zero = view_.at(0);
        if (zero && zero->file == file &&
            allErased(
                zero->bytes.first(std::min<std::size_t>(zero->bytes.size(), kBootloaderAddress)))) {
            // Laid out like a full image, with the bootloader missing.
            return refuse(Reason::MissingBootloader, file,
                          fileName +
                              " holds no bootloader at 0x1000: the file is corrupted or was not "
                              "downloaded completely. Download the firmware again.");
        }
        return refuse(Reason::NoFirmware, file,
                      fileName +
                          " holds no ESP32 firmware (no boot image at 0x1000): choose the ESP32 "
                          "firmware image (.bin or .hex).");
    }

    std::optional<BootImageFinding> partitionsAndApplications() const {
        const std::optional<FlashView::Found> place = view_.at(kPartitionTableAddress);
        if (!place)
            return std::nullopt;
        const std::optional<PartitionTable> table = readPartitionTable(place->bytes);
        if (!table)
            return std::nullopt;
        if (table->damaged) {
            return refuse(
                Reason::DamagedPartitionTable, place->file,
                name(place->file) +
                    " holds a damaged partition table at 0x8000: the file is corrupted or "
                    "was not downloaded completely. Download the firmware again.");
        }
        const Partition* const boot = bootApplication(*table);
        if (boot == nullptr)
            return std::nullopt;
        const std::optional<FlashView::Found> app = view_.at(boot->offset);
        if (!app || app->bytes.empty() || app->bytes[0] == 0xFF)
            return std::nullopt;  // not written here, or an empty slot
        const std::optional<ImageLayout> image = readImage(app->bytes);
        if (image && image->header.chipId != kEsp32ChipId)
            return otherChip(app->file, image->header.chipId, boot->offset);
        if (!image || image->defect != ImageDefect::None) {
            const std::string why =
                image ? defectText(image->defect) : "no application image there";
            return refuse(Reason::DamagedApplication, app->file,
                          name(app->file) + " holds a damaged application at " +
                              hexAddress(boot->offset) + " (" + why +
                              "): the file is corrupted or was not downloaded completely. "
                              "Download the firmware again.",
                          why, hexAddress(boot->offset));
        }
        return std::nullopt;
    }

    /// The application the bootloader starts: the one the file's OTA data names, else the
    /// factory one, else ota_0. Other slots are not judged: a whole-flash backup may hold a
    /// half-written update there.
    const Partition* bootApplication(const PartitionTable& table) const {
        std::span<const std::uint8_t> entries[2];
        if (const Partition* otadata = findPartition(table, kDataPartition, kOtaDataSubtype)) {
            for (int i = 0; i < 2; ++i) {
                if (auto found = view_.at(otadata->offset + i * kOtaEntrySpacing))
                    entries[i] = found->bytes.first(std::min(found->bytes.size(), kOtaEntrySize));
            }
        }
        return esp_image::bootApplication(table, entries[0], entries[1]);
    }

    const std::vector<PlacedImageFile>& files_;
    FlashView view_;
};

}  // namespace

BootImageFinding checkBootImage(const std::vector<PlacedImageFile>& files) {
    return Checker(files).run();
}

void enforceBootImageCheck(const std::vector<PlacedImageFile>& files, bool force,
                           const ToolOutput& output) {
    const BootImageFinding finding = checkBootImage(files);
    switch (finding.kind) {
        case BootImageFinding::Kind::Sound:
            return;
        case BootImageFinding::Kind::CannotBoot:
            if (!force)
                throw FatalError(finding.text + " Nothing was written.");
            output.line("Warning: " + finding.text + " Writing it anyway (--force).");
            return;
    }
}

}  // namespace vexlo::flashing
