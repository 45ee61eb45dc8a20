#include "esp32/boot_application.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace vexlo::flashing::esp_image {

namespace {

constexpr std::size_t kStateOffset = 24;
constexpr std::size_t kCrcOffset = 28;
constexpr std::uint32_t kStateInvalid = 3;
constexpr std::uint32_t kStateAborted = 4;

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

std::optional<std::uint32_t> otaSequence(std::span<const std::uint8_t> entry) {
    if (entry.size() < kOtaEntrySize)
        return std::nullopt;
    const std::uint32_t sequence = wordAt(entry, 0);
    // The bootloader's CRC covers the sequence word alone, started from all ones.
    const auto crc = static_cast<std::uint32_t>(crc32(0xFFFFFFFFu, entry.data(), 4));
    const std::uint32_t state = wordAt(entry, kStateOffset);
    if (sequence == 0xFFFFFFFF || crc != wordAt(entry, kCrcOffset) || state == kStateInvalid ||
        state == kStateAborted) {
        return std::nullopt;
    }
    return sequence;
}

const Partition* bootApplication(const PartitionTable& table,
                                 std::span<const std::uint8_t> firstOtaEntry,
                                 std::span<const std::uint8_t> secondOtaEntry) {
    std::vector<const Partition*> slots;
    for (const Partition& partition : table.partitions) {
        if (partition.type == kAppPartition && partition.subtype >= kOtaSlotSubtype &&
            partition.subtype < kOtaSlotSubtype + 16) {
            slots.push_back(&partition);
        }
    }
    std::sort(slots.begin(), slots.end(),
              [](const Partition* a, const Partition* b) { return a->subtype < b->subtype; });

    const std::optional<std::uint32_t> first = otaSequence(firstOtaEntry);
    const std::optional<std::uint32_t> second = otaSequence(secondOtaEntry);
    const std::uint32_t sequence = std::max(first.value_or(0), second.value_or(0));
    if (!slots.empty() && sequence >= 1) {
        const auto index = static_cast<std::uint8_t>((sequence - 1) % slots.size());
        if (const Partition* slot = findPartition(
                table, kAppPartition, static_cast<std::uint8_t>(kOtaSlotSubtype + index)))
            return slot;
    }
    if (const Partition* factory = findPartition(table, kAppPartition, kFactorySubtype))
        return factory;
    if (!slots.empty())
        return slots.front();
    for (const Partition& partition : table.partitions) {
        if (partition.type == kAppPartition)
            return &partition;
    }
    return nullptr;
}

}  // namespace vexlo::flashing::esp_image
