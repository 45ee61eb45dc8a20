#include "esp32/flash_voltage_check.h"

#include <cstdio>

#include "esp32/esp32_registers.h"

namespace vexlo::flashing {

namespace {

using namespace vexlo::flashing::esp32;

struct LowVoltageFamily {
    std::uint8_t manufacturer;
    std::uint8_t type;
    const char* name;
};

// Manufacturer and memory type bytes of the 1.8 V (1.65-1.95 V) serial flash families, from the
// makers' datasheets. Macronix MX25R is rated 1.65-3.6 V, but modules fit it for 1.8 V use.
constexpr LowVoltageFamily kLowVoltageFamilies[] = {
    {0xEF, 0x60, "Winbond W25Q..FW/JW/NW"},
    {0xEF, 0x80, "Winbond W25Q..JW/NW (-IM)"},
    {0xC8, 0x60, "GigaDevice GD25LQ/LE/LB"},
    {0xC8, 0x63, "GigaDevice GD25LF"},
    {0xC2, 0x25, "Macronix MX25U"},
    {0xC2, 0x28, "Macronix MX25R"},
    {0x9D, 0x70, "ISSI IS25WP"},
    {0x20, 0xBB, "Micron MT25QU/N25Q 1.8 V"},
    {0x20, 0x41, "XMC XM25QU..C"},
    {0x20, 0x50, "XMC XM25QU..B"},
};

}  // namespace

std::optional<std::string_view> lowVoltageFlashFamily(std::uint32_t jedecId) {
    if (noFlashAnswered(jedecId))
        return std::nullopt;
    const auto manufacturer = static_cast<std::uint8_t>(jedecId & 0xFF);
    const auto type = static_cast<std::uint8_t>((jedecId >> 8) & 0xFF);
    for (const LowVoltageFamily& family : kLowVoltageFamilies) {
        if (family.manufacturer == manufacturer && family.type == type)
            return family.name;
    }
    return std::nullopt;
}

bool noFlashAnswered(std::uint32_t jedecId) {
    const std::uint32_t id = jedecId & 0xFFFFFF;
    return id == 0 || id == 0xFFFFFF;
}

std::string flashIdText(std::uint32_t jedecId) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", jedecId & 0xFF, (jedecId >> 8) & 0xFF,
                  (jedecId >> 16) & 0xFF);
    return text;
}

FlashVoltageVerdict checkFlashVoltage(FlashVoltage requested, const FlashVoltageFacts& facts) {
    FlashVoltageVerdict verdict;
    if (requested != FlashVoltage::V3_3)
        return verdict;
    const std::uint32_t fuses = facts.efuseWord4 & kFlashVoltageBits;
    if ((fuses & kXpdSdioForce) && (fuses & kXpdSdioReg) && !(fuses & kXpdSdioTieh)) {
        verdict.refusal = VoltageRefusal::FusesFix1V8;
        return verdict;
    }
    if (const auto family = lowVoltageFlashFamily(facts.flashId)) {
        verdict.refusal = VoltageRefusal::FlashFamily1V8;
        verdict.flashFamily = std::string(*family);
    }
    return verdict;
}

}  // namespace vexlo::flashing
