// Whether a 3.3 V flash voltage burn is refused, from the eFuses, the MTDI strap and the flash's
// JEDEC ID; and the flash sizes a JEDEC ID's capacity byte stands for.

#include <gtest/gtest.h>

#include "esp32/flash_operations.h"
#include "esp32/flash_voltage_check.h"

namespace vexlo::flashing {
namespace {

constexpr std::uint32_t kForce = 1u << 16, kReg = 1u << 14, kTieh = 1u << 15;
constexpr std::uint32_t kCk8m = 52;  // other bits of the word, never read as fuses

// JEDEC IDs as the chip reads them: manufacturer in the low byte, then type, then capacity.
constexpr std::uint32_t kWinbond33 = 0x1640EF;    // W25Q32JV, 2.7-3.6 V
constexpr std::uint32_t kWinbond18 = 0x1660EF;    // W25Q32FW, 1.65-1.95 V
constexpr std::uint32_t kWinbond18Im = 0x1780EF;  // W25Q64JW-IM
constexpr std::uint32_t kGiga33 = 0x1640C8;       // GD25Q32
constexpr std::uint32_t kGiga18 = 0x1660C8;       // GD25LQ32
constexpr std::uint32_t kMacronix18 = 0x3725C2;   // MX25U6435F
constexpr std::uint32_t kMacronixR = 0x1728C2;    // MX25R6435F
constexpr std::uint32_t kMacronix33 = 0x1620C2;   // MX25L3206E
constexpr std::uint32_t kIssi18 = 0x17709D;       // IS25WP064
constexpr std::uint32_t kIssi33 = 0x17609D;       // IS25LP064
constexpr std::uint32_t kXmc33 = 0x174020;        // XM25QH64C
constexpr std::uint32_t kXmc18 = 0x174120;        // XM25QU64C
constexpr std::uint32_t kMicron18 = 0x18BB20;     // MT25QU128
constexpr std::uint32_t kNoFlash = 0xFFFFFF;

TEST(FlashVoltageCheck, RefusesThreePointThreeVoltsOnlyForAOnePointEightVoltModule) {
    using R = VoltageRefusal;
    struct Fuses {
        const char* name;
        std::uint32_t bits;
        bool fixedAt1V8;
    };
    const Fuses fuseStates[] = {
        {"none burned", 0, false},
        {"3.3 V (all three)", kForce | kReg | kTieh, false},
        {"1.8 V (FORCE and REG)", kForce | kReg, true},
        {"regulator off (FORCE)", kForce, false},
        {"half of a 3.3 V burn (FORCE and TIEH)", kForce | kTieh, false},
        {"REG alone (FORCE not: the strap decides)", kReg, false},
    };
    struct Flash {
        std::uint32_t id;
        bool oneEightVolt;
    };
    const Flash flashes[] = {
        {kWinbond33, false}, {kWinbond18, true},  {kWinbond18Im, true}, {kGiga33, false},
        {kGiga18, true},     {kMacronix18, true}, {kMacronixR, true},   {kMacronix33, false},
        {kIssi18, true},     {kIssi33, false},    {kXmc33, false},      {kXmc18, true},
        {kMicron18, true},   {kNoFlash, false},   {0, false},
    };
    for (const Fuses& fuses : fuseStates) {
        for (const bool mtdiHigh : {false, true}) {
            for (const Flash& flash : flashes) {
                SCOPED_TRACE(std::string(fuses.name) + (mtdiHigh ? ", GPIO12 high" : "") +
                             ", flash " + flashIdText(flash.id));
                const FlashVoltageFacts facts{kCk8m | fuses.bits, mtdiHigh, flash.id};
                const FlashVoltageVerdict verdict = checkFlashVoltage(FlashVoltage::V3_3, facts);
                const R expected = fuses.fixedAt1V8     ? R::FusesFix1V8
                                   : flash.oneEightVolt ? R::FlashFamily1V8
                                                        : R::None;
                EXPECT_EQ(verdict.refusal, expected);
                EXPECT_EQ(verdict.flashFamily.empty(), expected != R::FlashFamily1V8);
                // The other requests do not put 3.3 V on the flash: never refused here.
                EXPECT_EQ(checkFlashVoltage(FlashVoltage::V1_8, facts).refusal, R::None);
                EXPECT_EQ(checkFlashVoltage(FlashVoltage::Off, facts).refusal, R::None);
            }
        }
    }
}

TEST(FlashVoltageCheck, NamesTheFamilyAndWritesTheIdAsTheFlashSendsIt) {
    EXPECT_EQ(lowVoltageFlashFamily(kGiga18).value_or(""), "GigaDevice GD25LQ/LE/LB");
    EXPECT_EQ(flashIdText(kGiga18), "c86016");
    EXPECT_EQ(flashIdText(kNoFlash), "ffffff");
    EXPECT_TRUE(noFlashAnswered(kNoFlash));
    EXPECT_TRUE(noFlashAnswered(0));
    EXPECT_FALSE(noFlashAnswered(kWinbond33));
}

TEST(FlashSizeCodes, EveryCodeEspressifsToolKnowsAndNoOther) {
    constexpr std::uint32_t KB = 1024, MB = 1024 * 1024;
    const std::pair<std::uint8_t, std::uint32_t> known[] = {
        {0x12, 256 * KB}, {0x13, 512 * KB}, {0x14, 1 * MB},   {0x15, 2 * MB},   {0x16, 4 * MB},
        {0x17, 8 * MB},   {0x18, 16 * MB},  {0x19, 32 * MB},  {0x1A, 64 * MB},  {0x1B, 128 * MB},
        {0x1C, 256 * MB}, {0x20, 64 * MB},  {0x21, 128 * MB}, {0x22, 256 * MB}, {0x32, 256 * KB},
        {0x33, 512 * KB}, {0x34, 1 * MB},   {0x35, 2 * MB},   {0x36, 4 * MB},   {0x37, 8 * MB},
        {0x38, 16 * MB},  {0x39, 32 * MB},  {0x3A, 64 * MB},
    };
    for (int code = 0; code <= 0xFF; ++code) {
        std::uint32_t expected = 0;
        for (const auto& [known_code, size] : known) {
            if (known_code == code)
                expected = size;
        }
        EXPECT_EQ(flashSizeOfCapacityCode(static_cast<std::uint8_t>(code)), expected)
            << "code 0x" << std::hex << code;
    }
}

}  // namespace
}  // namespace vexlo::flashing
