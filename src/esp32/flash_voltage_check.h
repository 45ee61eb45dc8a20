#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "esp32/tool_arguments.h"

namespace vexlo::flashing {

/// @brief What a board tells about the voltage its flash (and PSRAM) needs, read before the flash
/// voltage eFuses are burned.
struct FlashVoltageFacts {
    std::uint32_t efuseWord4 = 0;  ///< eFuse block 0 word 4: the XPD_SDIO fuses
    bool mtdiHigh = false;         ///< GPIO12 was high at reset: 1.8 V unless the eFuses decide
    std::uint32_t flashId = 0;     ///< JEDEC ID as read: manufacturer in bits 0-7, then type
};

/// @brief Why a burn is refused.
enum class VoltageRefusal {
    None,
    FusesFix1V8,    ///< the eFuses fix 1.8 V: FORCE and REG burned, TIEH not
    FlashFamily1V8  ///< the flash's JEDEC ID is of a family made for 1.8 V
};

/// @brief The verdict on a flash voltage request.
struct FlashVoltageVerdict {
    VoltageRefusal refusal = VoltageRefusal::None;
    std::string flashFamily;  ///< FlashFamily1V8: the family, as its maker names it
};

/// @brief Whether setting `requested` could put 3.3 V onto a 1.8 V flash or PSRAM. Only a 3.3 V
/// request is ever refused: when the eFuses already fix 1.8 V, or the flash is of a 1.8 V
/// family. A board that straps 1.8 V through GPIO12 with a flash of another family (a 3.3 V flash
/// on a board that pulls GPIO12 high, what the burn is for), or whose flash does not answer, is
/// not refused.
FlashVoltageVerdict checkFlashVoltage(FlashVoltage requested, const FlashVoltageFacts& facts);

/// @brief The 1.8 V flash family of a JEDEC ID (manufacturer and memory type), from the makers'
/// part numbering; nothing for any other.
std::optional<std::string_view> lowVoltageFlashFamily(std::uint32_t jedecId);

/// @brief Whether a JEDEC ID is what a bus without a flash reads (all zeros or all ones).
bool noFlashAnswered(std::uint32_t jedecId);

/// @brief A JEDEC ID as its bytes come from the flash: manufacturer, type, capacity ("c84016").
std::string flashIdText(std::uint32_t jedecId);

}  // namespace vexlo::flashing
