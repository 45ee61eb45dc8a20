#pragma once

#include <optional>
#include <string>
#include <vector>

#include "esp32/esp_image_format.h"
#include "esp32/flash_range.h"
#include "esp32/image_segment.h"
#include "esp32/report_texts.h"

namespace vexlo::flashing {

/// @brief What a write does to the board's settings and WiFi, which ESP-IDF firmware keeps in
/// the partition table's nvs partition.
struct SettingsKeepDecision {
    enum class Outcome {
        Kept,        ///< the board's nvs is left out of the write
        Untouched,   ///< the file places no byte there
        NotFound,    ///< the board has no readable partition table: where they are is unknown
        NoSettings,  ///< the board's table lists no nvs partition
        Replaced,    ///< the file is written over them; `reason` says why
        Silent,      ///< keeping was not asked and nothing is known to be replaced
    };
    enum class Reason { NotAsked, NoFileTable, FileHasNoNvs, LayoutsDiffer, FileBringsNvs };

    Outcome outcome = Outcome::Silent;
    Reason reason = Reason::NotAsked;
    FlashRange boardNvs;  ///< Kept, Untouched, Replaced
    FlashRange fileNvs;   ///< Replaced because the layouts differ
};

/// @brief Decides over the board's partition table (nothing when none could be read), the
/// board's flash size and the bytes about to be written. The board's nvs is kept when the
/// file's own table lists an nvs partition at the same offset and size and every byte the file
/// places over it is erased (0xFF): what a merged image holds where it has nothing to put. A
/// board table whose nvs runs past the board's flash is read as no table.
SettingsKeepDecision decideSettingsKeep(const std::optional<esp_image::PartitionTable>& boardTable,
                                        std::uint32_t boardFlashSize,
                                        const std::vector<ImageSegment>& image, bool keepAsked);

/// @brief The nvs partition of the file's own table when every byte the file places over it is
/// erased: the one region a write that keeps the settings may leave out, known before the
/// board is read.
std::optional<FlashRange> keepableRange(const std::vector<ImageSegment>& image);

/// @brief The console line of a decision (empty for Silent).
std::string settingsLine(const SettingsKeepDecision& decision, const ReportTexts& texts);

}  // namespace vexlo::flashing
