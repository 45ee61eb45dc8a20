#include "sim_flash.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "esp32/md5.h"

namespace vexlo::sim {

namespace {
constexpr std::uint32_t kSector = 4096;
constexpr std::uint64_t kSectorsPerBlock = 16;
// A forgetful flash drops what is programmed into the last 16 bytes of each sector.
constexpr std::uint32_t kForgottenFrom = kSector - 16;
}  // namespace

SimFlash::SimFlash(std::uint32_t size, const std::string& file, bool forgetful)
    : bytes_(size, 0xFF), dirty_(size / kSector, false), forgetful_(forgetful) {
    if (file.empty())
        return;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd_ < 0)
        throw std::runtime_error("cannot open the flash file " + file);
    const off_t existing = ::lseek(fd_, 0, SEEK_END);
    std::size_t done = 0;
    while (existing > 0 && done < size) {
        const ssize_t got = ::pread(fd_, bytes_.data() + done, size - done, done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (existing != static_cast<off_t>(size)) {
        // A new file, or one of another size: keep what fits, erased beyond.
        if (::ftruncate(fd_, size) != 0)
            throw std::runtime_error("cannot size " + file);
        dirty_.assign(dirty_.size(), true);
        save();
    }
}

SimFlash::~SimFlash() {
    if (fd_ >= 0) {
        save();
        ::close(fd_);
    }
}

EraseWork SimFlash::erase(std::uint32_t offset, std::uint32_t length) {
    EraseWork work;
    if (length == 0)
        return work;
    const std::uint64_t first = offset / kSector;
    const std::uint64_t last = (static_cast<std::uint64_t>(offset) + length - 1) / kSector;
    const std::uint64_t sectors = bytes_.size() / kSector;
    for (std::uint64_t sector = first; sector <= last;) {
        const bool wholeBlock =
            sector % kSectorsPerBlock == 0 && last - sector + 1 >= kSectorsPerBlock;
        const std::uint64_t count = wholeBlock ? kSectorsPerBlock : 1;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t index = (sector + i) % sectors;
            std::fill_n(bytes_.begin() + index * kSector, kSector, 0xFF);
            dirty_[index] = true;
        }
        (wholeBlock ? work.blocks : work.sectors) += 1;
        sector += count;
    }
    return work;
}

void SimFlash::program(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = (static_cast<std::uint64_t>(address) + i) % bytes_.size();
        if (forgetful_ && at % kSector >= kForgottenFrom)
            continue;
        bytes_[at] &= data[i];
        dirty_[at / kSector] = true;
    }
}

std::vector<std::uint8_t> SimFlash::read(std::uint32_t address, std::uint32_t length) const {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    std::uint64_t at = address % bytes_.size();
    std::uint64_t left = length;
    while (left > 0) {
        const std::uint64_t take = std::min<std::uint64_t>(left, bytes_.size() - at);
        out.insert(out.end(), bytes_.begin() + at, bytes_.begin() + at + take);
        left -= take;
        at = 0;
    }
    return out;
}

std::string SimFlash::md5(std::uint32_t address, std::uint32_t length) const {
    vexlo::flashing::Md5 md5;
    std::uint64_t at = address % bytes_.size();
    std::uint64_t left = length;
    while (left > 0) {
        const std::uint64_t take = std::min<std::uint64_t>(left, bytes_.size() - at);
        md5.update(bytes_.data() + at, take);
        left -= take;
        at = 0;
    }
    return md5.finishHex();
}

void SimFlash::save() {
    if (fd_ < 0)
        return;
    for (std::size_t sector = 0; sector < dirty_.size(); ++sector) {
        if (!dirty_[sector])
            continue;
        const ssize_t written =
            ::pwrite(fd_, bytes_.data() + sector * kSector, kSector, sector * kSector);
        if (written == static_cast<ssize_t>(kSector))
            dirty_[sector] = false;
    }
}

}  // namespace vexlo::sim
