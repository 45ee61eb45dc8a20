#include "sim_efuses.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "esp32/esp32_registers.h"

namespace vexlo::sim {

using namespace vexlo::flashing::esp32;

namespace {
// Write registers of blocks 1 to 3: eight words each, from controller offset 0x098.
constexpr std::uint32_t kOtherBlocksWrite = kEfuseBase + 0x098;
constexpr std::uint32_t kOtherBlocksWriteBytes = 24 * 4;
}  // namespace

SimEfuses::SimEfuses(const std::string& file, int crystalMhz,
                     const std::array<std::uint32_t, 7>& fresh)
    : file_(file), crystalMhz_(crystalMhz), cells_(fresh) {
    std::ifstream in(file_);
    if (!file_.empty() && in) {
        std::string word;
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            if (!(in >> word))
                throw std::runtime_error("the eFuse file " + file_ + " is short");
            cells_[i] = static_cast<std::uint32_t>(std::stoul(word, nullptr, 0));
        }
        for (std::size_t i = 0; i < otherCells_.size() && in >> word; ++i)
            otherCells_[i] = static_cast<std::uint32_t>(std::stoul(word, nullptr, 0));
    } else {
        save();
    }
    latch();
}

bool SimEfuses::read(std::uint32_t address, std::uint32_t& value) const {
    if (address >= kEfuseBlock0Read && address < kEfuseBlock0Read + 28) {
        value = readRegs_[(address - kEfuseBlock0Read) / 4];
    } else if (address >= kEfuseBlock0Write && address < kEfuseBlock0Write + 28) {
        value = writeRegs_[(address - kEfuseBlock0Write) / 4];
    } else if (address >= kOtherBlocksWrite &&
               address < kOtherBlocksWrite + kOtherBlocksWriteBytes) {
        value = otherWriteRegs_[(address - kOtherBlocksWrite) / 4];
    } else if (address == kEfuseClk) {
        value = clk_;
    } else if (address == kEfuseConf) {
        value = conf_;
    } else if (address == kEfuseCmd) {
        value = std::chrono::steady_clock::now() < commandDone_ ? cmd_ : 0;
    } else if (address == kEfuseDacConf) {
        value = dacConf_;
    } else {
        return false;
    }
    return true;
}

bool SimEfuses::write(std::uint32_t address, std::uint32_t value) {
    if (address >= kEfuseBlock0Read && address < kEfuseBlock0Read + 28) {
        // Read registers ignore writes.
    } else if (address >= kEfuseBlock0Write && address < kEfuseBlock0Write + 28) {
        writeRegs_[(address - kEfuseBlock0Write) / 4] = value;
    } else if (address >= kOtherBlocksWrite &&
               address < kOtherBlocksWrite + kOtherBlocksWriteBytes) {
        otherWriteRegs_[(address - kOtherBlocksWrite) / 4] = value;
    } else if (address == kEfuseClk) {
        clk_ = value;
    } else if (address == kEfuseConf) {
        conf_ = value;
    } else if (address == kEfuseDacConf) {
        dacConf_ = value;
    } else if (address == kEfuseCmd) {
        if (std::chrono::steady_clock::now() < commandDone_)
            return true;  // busy: a new command is ignored
        if (value == kEfuseCmdProgram && conf_ == kEfuseConfProgram) {
            program();
        } else if (value == kEfuseCmdRead && conf_ == kEfuseConfRead) {
            latch();
        } else {
            return true;
        }
        cmd_ = value;
        commandDone_ = std::chrono::steady_clock::now() + commandTime_;
    } else {
        return false;
    }
    return true;
}

void SimEfuses::program() {
    const std::uint32_t sel0 = clk_ & 0xFF, sel1 = (clk_ >> 8) & 0xFF, dac = dacConf_ & 0xFF;
    const bool timingRight = crystalMhz_ == 26 ? (sel0 == 250 && sel1 == 255 && dac == 52)
                                               : (sel0 == 160 && sel1 == 255 && dac == 80);
    if (!timingRight) {
        std::cout << "efuse: program with wrong timing (sel0 " << sel0 << ", sel1 " << sel1
                  << ", dac " << dac << "): nothing burned" << std::endl;
        return;
    }
    bool changed = false;
    for (std::size_t word = 0; word < cells_.size(); ++word) {
        std::uint32_t bits = writeRegs_[word];
        if (word == static_cast<std::size_t>(kFlashVoltageWord)) {
            bits &= ~stuckWord4_;
            if (cells_[0] & kWrDisFlashVoltage)
                bits &= ~kFlashVoltageBits;
        }
        const std::uint32_t fresh = bits & ~cells_[word];
        if (fresh == 0)
            continue;
        cells_[word] |= fresh;
        changed = true;
        ++burns_;
        char text[64];
        std::snprintf(text, sizeof text, "efuse: burned word %zu bits 0x%08x", word, fresh);
        std::cout << text << std::endl;
    }
    for (std::size_t word = 0; word < otherCells_.size(); ++word) {
        const std::uint32_t fresh = otherWriteRegs_[word] & ~otherCells_[word];
        if (fresh == 0)
            continue;
        otherCells_[word] |= fresh;
        changed = true;
        ++burns_;
        char text[80];
        std::snprintf(text, sizeof text, "efuse: burned block %zu word %zu bits 0x%08x",
                      1 + word / 8, word % 8, fresh);
        std::cout << text << std::endl;
    }
    if (changed)
        save();
}

void SimEfuses::fillWriteRegisters(std::uint32_t pattern) {
    writeRegs_.fill(pattern);
    otherWriteRegs_.fill(pattern);
}

void SimEfuses::save() const {
    if (file_.empty())
        return;
    const std::string temporary = file_ + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        auto put = [&](std::uint32_t word) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x\n", word);
            out << text;
        };
        for (std::uint32_t word : cells_)
            put(word);
        for (std::uint32_t word : otherCells_)
            put(word);
    }
    std::rename(temporary.c_str(), file_.c_str());
}

}  // namespace vexlo::sim
