#include "esp32/settings_keep.h"

#include "esp32/esp32_registers.h"
#include "esp32/flash_view.h"

namespace vexlo::flashing {

namespace {

using namespace esp_image;

std::optional<FlashRange> nvsOf(const PartitionTable& table) {
    const Partition* nvs = findPartition(table, kDataPartition, kNvsSubtype);
    if (nvs == nullptr)
        return std::nullopt;
    return FlashRange{nvs->offset, nvs->size};
}

/// The table the file places at 0x8000, if it places a sound one.
std::optional<PartitionTable> fileTable(const FlashView& view) {
    const std::optional<FlashView::Found> place = view.at(kPartitionTableAddress);
    if (!place)
        return std::nullopt;
    std::optional<PartitionTable> table = readPartitionTable(place->bytes);
    if (!table || table->damaged)
        return std::nullopt;
    return table;
}

bool onSectors(const FlashRange& range) {
    return range.offset % esp32::kFlashSectorSize == 0 &&
           range.size % esp32::kFlashSectorSize == 0 && range.size > 0;
}

}  // namespace

SettingsKeepDecision decideSettingsKeep(const std::optional<PartitionTable>& boardTable,
                                        std::uint32_t boardFlashSize,
                                        const std::vector<ImageSegment>& image, bool keepAsked) {
    using Outcome = SettingsKeepDecision::Outcome;
    using Reason = SettingsKeepDecision::Reason;
    SettingsKeepDecision decision;
    const FlashView view(image);
    // A table that breaks ESP-IDF's rules (an nvs off the sector grid, or past the flash's end)
    // is not read as one.
    const std::optional<FlashRange> boardNvs =
        boardTable && !boardTable->damaged ? nvsOf(*boardTable) : std::nullopt;
    const bool boardTableSound =
        boardTable && !boardTable->damaged &&
        (!boardNvs || (onSectors(*boardNvs) && boardNvs->end() <= boardFlashSize));
    if (!boardTableSound) {
        decision.outcome = keepAsked ? Outcome::NotFound : Outcome::Silent;
        return decision;
    }
    if (!boardNvs) {
        decision.outcome = keepAsked ? Outcome::NoSettings : Outcome::Silent;
        return decision;
    }
    decision.boardNvs = *boardNvs;
    if (!view.anyWithin(boardNvs->offset, boardNvs->size)) {
        decision.outcome = keepAsked ? Outcome::Untouched : Outcome::Silent;
        return decision;
    }
    decision.outcome = Outcome::Replaced;
    if (!keepAsked) {
        decision.reason = Reason::NotAsked;
        return decision;
    }
    const std::optional<PartitionTable> table = fileTable(view);
    const std::optional<FlashRange> fileNvs = table ? nvsOf(*table) : std::nullopt;
    if (!table) {
        decision.reason = Reason::NoFileTable;
    } else if (!fileNvs) {
        decision.reason = Reason::FileHasNoNvs;
    } else if (*fileNvs != *boardNvs) {
        decision.reason = Reason::LayoutsDiffer;
        decision.fileNvs = *fileNvs;
    } else if (!view.erasedWithin(boardNvs->offset, boardNvs->size)) {
        decision.reason = Reason::FileBringsNvs;
    } else {
        decision.outcome = Outcome::Kept;
    }
    return decision;
}

std::optional<FlashRange> keepableRange(const std::vector<ImageSegment>& image) {
    const FlashView view(image);
    const std::optional<PartitionTable> table = fileTable(view);
    const std::optional<FlashRange> nvs = table ? nvsOf(*table) : std::nullopt;
    if (!nvs || !onSectors(*nvs) || !view.anyWithin(nvs->offset, nvs->size) ||
        !view.erasedWithin(nvs->offset, nvs->size)) {
        return std::nullopt;
    }
    return nvs;
}

std::string settingsLine(const SettingsKeepDecision& decision, const ReportTexts& texts) {
    using Outcome = SettingsKeepDecision::Outcome;
    using Reason = SettingsKeepDecision::Reason;
    const std::string offset = offsetText(decision.boardNvs.offset);
    const std::string size = sizeText(decision.boardNvs.size);
    switch (decision.outcome) {
        case Outcome::Kept:
            return fillIn(texts.settingsKept, {{"offset", offset}, {"size", size}});
        case Outcome::Untouched:
            return fillIn(texts.settingsUntouched, {{"offset", offset}, {"size", size}});
        case Outcome::NotFound:
            return texts.settingsNotFound;
        case Outcome::NoSettings:
            return texts.settingsNone;
        case Outcome::Silent:
            return {};
        case Outcome::Replaced:
            break;
    }
    std::string reason;
    switch (decision.reason) {
        case Reason::NotAsked:
            reason = texts.becauseNotAsked;
            break;
        case Reason::NoFileTable:
            reason = texts.becauseNoFileTable;
            break;
        case Reason::FileHasNoNvs:
            reason = texts.becauseFileHasNoNvs;
            break;
        case Reason::LayoutsDiffer:
            reason = fillIn(texts.becauseLayoutsDiffer,
                            {{"fileOffset", offsetText(decision.fileNvs.offset)},
                             {"fileSize", sizeText(decision.fileNvs.size)},
                             {"offset", offset},
                             {"size", size}});
            break;
        case Reason::FileBringsNvs:
            reason = fillIn(texts.becauseFileBringsNvs, {{"offset", offset}, {"size", size}});
            break;
    }
    return fillIn(texts.settingsReplaced, {{"reason", reason}});
}

}  // namespace vexlo::flashing
