#include "simulated_rom.h"

#include <cmath>
#include <iostream>

#include "data_request.h"
#include "esp32/esp32_registers.h"
#include "simulated_stub.h"
#include "spi_pads.h"

namespace vexlo::sim {

using vexlo::flashing::getU32;
using vexlo::flashing::LoaderOp;
using vexlo::flashing::LoaderRequest;
using vexlo::flashing::LoaderResponse;
using vexlo::flashing::RomError;
using namespace vexlo::flashing::esp32;

namespace {

constexpr std::uint32_t kMaxRomBlock = 0x400;      // the ROM's flash data buffer
constexpr std::uint32_t kMaxRomRamBlock = 0x1800;  // the ROM's RAM data buffer

constexpr std::uint32_t kApbDateRevision3 = 0x80000000 | 0x16042000;

RomOutcome ok(std::uint8_t op, std::uint32_t value = 0, std::vector<std::uint8_t> data = {}) {
    RomOutcome outcome;
    LoaderResponse response;
    response.op = op;
    response.value = value;
    response.data = std::move(data);
    outcome.responses.push_back(std::move(response));
    return outcome;
}

RomOutcome failure(std::uint8_t op, RomError error) {
    RomOutcome outcome = ok(op);
    outcome.responses.front().status = 1;
    outcome.responses.front().error = static_cast<std::uint8_t>(error);
    return outcome;
}

/// A GigaDevice GD25Q (3.3 V), or a Winbond W25Q..FW (1.8 V), of the flash's size.
std::uint32_t defaultJedec(std::uint32_t flashSize, bool lowVoltage) {
    int capacity = 0;
    while ((1u << capacity) < flashSize)
        ++capacity;
    const std::uint32_t makerAndType = lowVoltage ? 0xEF | (0x60 << 8) : 0xC8 | (0x40 << 8);
    return makerAndType | (static_cast<std::uint32_t>(capacity) << 16);
}

}  // namespace

SimulatedRom::SimulatedRom(const SimOptions& options, SimFlash& flash, SimEfuses& efuses)
    : options_(options), flash_(flash), efuses_(efuses) {}

double SimulatedRom::crystalHz() const {
    return options_.crystalMhz * 1e6;
}

double SimulatedRom::romCrystalEstimateHz() const {
    return crystalHz() * (1.0 + options_.crystalErrorPercent / 100.0);
}

SimulatedRom::~SimulatedRom() = default;

std::uint32_t SimulatedRom::flashPads() const {
    return options_.picoD4 ? kPicoD4FlashPads.attachWord() : 0;
}

std::uint32_t SimulatedRom::efuseSpiConfig() const {
    return sim::efuseSpiConfig(readRegister(kEfuseBlock0Read + 4 * kSpiPadHdWord),
                               readRegister(kEfuseBlock0Read + 4 * kSpiPadsWord), strap());
}

void SimulatedRom::powerFlash() {
    std::uint32_t word4 = 0;
    efuses_.read(kEfuseBlock0Read + 4 * kFlashVoltageWord, word4);
    // VDD_SDIO: the eFuses decide once XPD_SDIO_FORCE is burned (REG on, TIEH 3.3 V), else the
    // MTDI strap (high 1.8 V).
    const bool threePointThree = (word4 & kXpdSdioForce)
                                     ? (word4 & kXpdSdioReg) && (word4 & kXpdSdioTieh)
                                     : !options_.mtdiHigh;
    if (options_.flash1V8 && threePointThree && !flashDestroyed_) {
        flashDestroyed_ = true;
        std::cout << "rom: 3.3 V on the 1.8 V flash: it is destroyed" << std::endl;
    }
}

std::uint32_t SimulatedRom::strap() const {
    // Download boot (boot:0x3): GPIO0 and GPIO2 low, MTDO and GPIO5 high.
    return 0x03 | (options_.mtdiHigh ? kStrapMtdi : 0);
}

void SimulatedRom::reset() {
    powerFlash();
    baud_ = 115200;
    synced_ = false;
    appRunning_ = false;
    spiAttached_ = false;
    configuredFlashSize_ = 0;
    spiRegisters_.clear();
    download_.reset();
    inflater_.reset();
    ramSegments_.clear();
}

std::uint32_t SimulatedRom::readRegister(std::uint32_t address) const {
    std::uint32_t value = 0;
    if (efuses_.read(address, value))
        return value;
    if (address == kChipDetectRegister)
        return options_.chipId;
    if (address == kUartClockDivider) {
        // The UART counts the line's bit time in ticks of the true crystal.
        return static_cast<std::uint32_t>(std::lround(crystalHz() / baud_)) & kUartClockDividerMask;
    }
    if (address == kRtcCalibration) {
        // The boot-time count that, with the eFuse CK8M value, gives the ROM its estimate.
        std::uint32_t word4 = 0;
        efuses_.read(kEfuseBlock0Read + 4 * kFlashVoltageWord, word4);
        std::uint32_t ck8m = word4 & kCk8mFrequencyMask;
        if (ck8m == 0)
            ck8m = kTypicalCk8m;
        const auto count =
            static_cast<std::uint32_t>(std::lround(romCrystalEstimateHz() * 40 / (15625.0 * ck8m)));
        return (count & kRtcCalibrationMask) << kRtcCalibrationShift;
    }
    if (address == kApbCtlDate)
        return kApbDateRevision3;
    if (address == kGpioStrap)
        return strap();
    if (address >= kSpiBase && address < kSpiBase + 0x100) {
        auto found = spiRegisters_.find(address);
        return found == spiRegisters_.end() ? 0 : found->second;
    }
    return 0;
}

void SimulatedRom::writeRegister(std::uint32_t address, std::uint32_t value) {
    if (efuses_.write(address, value))
        return;
    if (address >= kSpiBase && address < kSpiBase + 0x100) {
        spiRegisters_[address] = value;
        if (address == kSpiCmd && (value & kSpiCmdUsr))
            runSpiUserCommand();
    }
}

void SimulatedRom::runSpiUserCommand() {
    const std::uint32_t user = readRegister(kSpiUser);
    const std::uint32_t user2 = readRegister(kSpiUser2);
    const std::uint32_t misoBits = readRegister(kSpiMisoDlen) + 1;
    spiRegisters_[kSpiCmd] = 0;  // done at once
    // Without SPI_ATTACH the controller is not connected to the flash: nothing comes back.
    if (!spiAttached_ || !(user & kSpiUsrCommand))
        return;
    if (!spiFlashAttached()) {
        // Pads without a flash: the read line idles high.
        if (user & kSpiUsrMiso)
            spiRegisters_[kSpiW0] = 0xFFFFFFFF;
        return;
    }
    const std::uint32_t command = user2 & 0xFFFF;
    const std::uint32_t commandBits = (user2 >> kSpiCommandBitlenShift) + 1;
    if (commandBits != 8)
        return;
    std::uint32_t answer = 0;
    if (command == kFlashReadJedecId) {
        answer =
            options_.jedecId ? options_.jedecId : defaultJedec(flash_.size(), options_.flash1V8);
    } else if (command == 0x05) {
        answer = 0;  // status register: not busy, not protected
    } else {
        return;
    }
    if (user & kSpiUsrMiso) {
        const std::uint32_t mask = misoBits >= 32 ? 0xFFFFFFFF : (1u << misoBits) - 1;
        spiRegisters_[kSpiW0] = answer & mask;
    }
}

RomOutcome SimulatedRom::begin(const LoaderRequest& request, bool deflate) {
    const auto words = parseBegin(request);
    if (!words)
        return failure(request.op, RomError::InvalidMessage);
    if (!spiFlashAttached())
        return failure(request.op, RomError::FailedToAct);
    Download download;
    download.deflate = deflate;
    download.size = words->size;
    download.blocks = words->blocks;
    download.blockSize = words->blockSize;
    download.offset = words->offset;
    if (download.blockSize == 0 || download.blockSize > kMaxRomBlock) {
        return failure(request.op, RomError::InvalidMessage);
    }
    // The ROM's erase refuses a region that starts inside a sector or runs past the flash size
    // it was given (SPI_SET_PARAMS).
    if (download.offset % kFlashSectorSize != 0) {
        std::cout << "rom: refused a region that starts inside a sector" << std::endl;
        return failure(request.op, RomError::FailedToAct);
    }
    if (configuredFlashSize_ != 0 &&
        static_cast<std::uint64_t>(download.offset) + download.size > configuredFlashSize_) {
        std::cout << "rom: refused a region beyond the flash size" << std::endl;
        return failure(request.op, RomError::FailedToAct);
    }
    inflater_.reset();
    if (deflate)
        inflater_ = std::make_unique<SimInflater>();
    // The ROM erases the whole region before it answers.
    const EraseWork erased = flash_.erase(
        download.offset, download.size + (options_.eraseOverrun ? kFlashSectorSize : 0));
    flash_.save();
    stats_.countErase(erased);
    download_ = download;
    RomOutcome outcome = ok(request.op);
    outcome.busySeconds = erased.seconds();
    return outcome;
}

RomOutcome SimulatedRom::data(const LoaderRequest& request, bool deflate) {
    if (!download_ || download_->deflate != deflate) {
        return failure(request.op, RomError::FailedToAct);
    }
    const auto block = parseDataBlock(request);
    if (!block || !block->lengthMatches())
        return failure(request.op, RomError::InvalidMessage);
    const std::uint32_t sequence = block->sequence;
    const std::uint8_t* bytes = block->bytes;
    const std::size_t size = block->size;
    Download& download = *download_;
    // Plain blocks come padded to the block size; compressed ones up to it.
    if (deflate ? (size == 0 || size > download.blockSize) : size != download.blockSize) {
        return failure(request.op, RomError::InvalidMessage);
    }
    if (!block->checksumMatches)
        return failure(request.op, RomError::InvalidCrc);
    if (sequence != download.nextSequence || sequence >= download.blocks) {
        return failure(request.op, RomError::InvalidMessage);
    }

    ++stats_.flashDataBlocks;
    if (options_.vanishAfter && stats_.flashDataBlocks > *options_.vanishAfter) {
        RomOutcome gone;
        gone.vanish = true;
        return gone;
    }

    std::uint64_t written = 0;
    if (!deflate) {
        flash_.program(download.offset + sequence * download.blockSize, bytes, size);
        written = size;
    } else {
        auto out = inflater_->inflateBlock(bytes, size, download.size - download.produced);
        if (!out)
            return failure(request.op, RomError::DeflateError);
        flash_.program(download.offset + static_cast<std::uint32_t>(download.produced), out->data(),
                       out->size());
        written = out->size();
    }
    download.produced += written;
    ++download.nextSequence;
    flash_.save();
    stats_.programmedBytes += written;
    const double busy = static_cast<double>(written) / kFlashPageSize * FlashTiming::kPageProgram;
    stats_.programSeconds += busy;
    RomOutcome outcome = ok(request.op);
    outcome.busySeconds = busy;
    return outcome;
}

RomOutcome SimulatedRom::readFlashSlow(const LoaderRequest& request) {
    if (request.payload.size() != 8)
        return failure(request.op, RomError::InvalidMessage);
    if (!spiFlashAttached())
        return failure(request.op, RomError::FailedToAct);
    const std::uint32_t address = getU32(&request.payload[0]);
    const std::uint32_t length = getU32(&request.payload[4]);
    // The ROM reads into one buffer of its own and always sends all of it: what a short read
    // does not overwrite is left from the reads before.
    if (length > slowReadBuffer_.size())
        return failure(request.op, RomError::FlashReadLengthError);
    const std::vector<std::uint8_t> bytes = flash_.read(address, length);
    std::copy(bytes.begin(), bytes.end(), slowReadBuffer_.begin());
    RomOutcome outcome = ok(request.op, 0, {slowReadBuffer_.begin(), slowReadBuffer_.end()});
    outcome.busySeconds = length / 4096.0 * FlashTiming::kReadPer4k;
    stats_.readBytes += length;
    stats_.readSeconds += outcome.busySeconds;
    return outcome;
}

RomOutcome SimulatedRom::memBegin(const LoaderRequest& request) {
    const auto words = parseBegin(request);
    if (!words)
        return failure(request.op, RomError::InvalidMessage);
    RamSegment segment;
    segment.size = words->size;
    segment.blocks = words->blocks;
    segment.blockSize = words->blockSize;
    segment.address = words->offset;
    if (segment.blockSize == 0 || segment.blockSize > kMaxRomRamBlock ||
        static_cast<std::uint64_t>(segment.blocks) * segment.blockSize < segment.size) {
        return failure(request.op, RomError::InvalidMessage);
    }
    ramSegments_.push_back(segment);
    return ok(request.op);
}

RomOutcome SimulatedRom::memData(const LoaderRequest& request) {
    const auto block = parseDataBlock(request);
    if (ramSegments_.empty() || !block)
        return failure(request.op, RomError::InvalidMessage);
    RamSegment& segment = ramSegments_.back();
    const std::size_t size = block->size;
    if (!block->lengthMatches() || size == 0 || size > segment.blockSize ||
        segment.received + size > segment.size) {
        return failure(request.op, RomError::InvalidMessage);
    }
    if (!block->checksumMatches)
        return failure(request.op, RomError::InvalidCrc);
    if (block->sequence != segment.nextSequence)
        return failure(request.op, RomError::InvalidMessage);
    ++segment.nextSequence;
    segment.received += static_cast<std::uint32_t>(size);
    return ok(request.op);
}

RomOutcome SimulatedRom::memEnd(const LoaderRequest& request) {
    if (request.payload.size() != 8)
        return failure(request.op, RomError::InvalidMessage);
    const bool run = getU32(&request.payload[0]) == 0;
    const std::uint32_t entry = getU32(&request.payload[4]);
    const std::vector<RamSegment> segments = std::move(ramSegments_);
    ramSegments_.clear();
    if (!run)
        return ok(request.op);
    // This chip runs one program from RAM: Espressif's ESP32 flasher stub, loaded whole.
    bool isStub = entry == kStubEntry && segments.size() == kStubSegments.size();
    for (std::size_t i = 0; isStub && i < segments.size(); ++i) {
        isStub = segments[i].address == kStubSegments[i].address &&
                 segments[i].size == kStubSegments[i].size &&
                 segments[i].received == segments[i].size;
    }
    if (!isStub) {
        std::cout << "rom: refused to run a RAM program that is not the flasher stub" << std::endl;
        return failure(request.op, RomError::FailedToAct);
    }
    RomOutcome outcome = ok(request.op);
    if (options_.stubNoGreeting) {
        std::cout << "rom: the flasher stub does not start; the ROM answers on" << std::endl;
    } else {
        std::cout << "rom: running the flasher stub" << std::endl;
        outcome.startStub = true;
    }
    return outcome;
}

RomOutcome SimulatedRom::handle(const LoaderRequest& request) {
    if (appRunning_)
        return {};
    const auto& payload = request.payload;
    const auto op = static_cast<LoaderOp>(request.op);

    if (op == LoaderOp::Sync) {
        static const std::vector<std::uint8_t> kSyncPayload = [] {
            std::vector<std::uint8_t> bytes = {0x07, 0x07, 0x12, 0x20};
            bytes.insert(bytes.end(), 32, 0x55);
            return bytes;
        }();
        if (payload != kSyncPayload)
            return failure(request.op, RomError::InvalidMessage);
        if (!synced_)
            std::cout << "rom: synced at " << baud_ << " baud" << std::endl;
        synced_ = true;
        // The ROM's answers carry the request's first word in their value field (a running
        // flasher stub puts 0 there: that is how a host tells them apart).
        RomOutcome outcome;
        for (int i = 0; i < 8; ++i)
            outcome.responses.push_back(ok(request.op, getU32(payload.data())).responses.front());
        return outcome;
    }
    // Until the ROM has seen a SYNC it has not locked onto the line.
    if (!synced_)
        return {};

    switch (op) {
        case LoaderOp::ReadReg:
            if (payload.size() != 4)
                return failure(request.op, RomError::InvalidMessage);
            return ok(request.op, readRegister(getU32(&payload[0])));
        case LoaderOp::WriteReg: {
            if (payload.size() != 16)
                return failure(request.op, RomError::InvalidMessage);
            const std::uint32_t address = getU32(&payload[0]);
            const std::uint32_t value = getU32(&payload[4]);
            const std::uint32_t mask = getU32(&payload[8]);
            writeRegister(address, (readRegister(address) & ~mask) | (value & mask));
            RomOutcome outcome = ok(request.op);
            outcome.busySeconds = getU32(&payload[12]) / 1e6;
            return outcome;
        }
        case LoaderOp::SpiAttach:
            if (payload.size() != 8)
                return failure(request.op, RomError::InvalidMessage);
            attachSpiFlash(getU32(&payload[0]));
            return ok(request.op);
        case LoaderOp::SpiSetParams:
            if (payload.size() != 24)
                return failure(request.op, RomError::InvalidMessage);
            configuredFlashSize_ = getU32(&payload[4]);
            return ok(request.op);
        case LoaderOp::ChangeBaudrate: {
            if (payload.size() != 8)
                return failure(request.op, RomError::InvalidMessage);
            const std::uint32_t baud = getU32(&payload[0]);
            if (baud < 300 || baud > 5000000)
                return failure(request.op, RomError::InvalidMessage);
            // The ROM derives the divider from its own crystal estimate, so the line runs at
            // the rate asked for times true / estimated frequency.
            RomOutcome outcome = ok(request.op);
            outcome.baudAfter =
                static_cast<unsigned>(std::lround(baud * crystalHz() / romCrystalEstimateHz()));
            return outcome;
        }
        case LoaderOp::FlashBegin:
            return begin(request, false);
        case LoaderOp::FlashDeflBegin:
            return begin(request, true);
        case LoaderOp::FlashData:
            return data(request, false);
        case LoaderOp::FlashDeflData:
            return data(request, true);
        case LoaderOp::FlashEnd:
        case LoaderOp::FlashDeflEnd: {
            if (payload.size() != 4)
                return failure(request.op, RomError::InvalidMessage);
            download_.reset();
            inflater_.reset();
            if (getU32(&payload[0]) == 0) {
                appRunning_ = true;
                std::cout << "rom: leaving the loader to run the application" << std::endl;
            }
            return ok(request.op);
        }
        case LoaderOp::ReadFlashSlow:
            return readFlashSlow(request);
        case LoaderOp::SpiFlashMd5: {
            if (payload.size() != 16)
                return failure(request.op, RomError::InvalidMessage);
            if (!spiFlashAttached())
                return failure(request.op, RomError::FailedToAct);
            const std::uint32_t address = getU32(&payload[0]);
            const std::uint32_t size = getU32(&payload[4]);
            const std::string digest = flash_.md5(address, size);
            RomOutcome outcome = ok(request.op, 0, {digest.begin(), digest.end()});
            outcome.busySeconds = size / 4096.0 * FlashTiming::kMd5Per4k;
            stats_.md5Seconds += outcome.busySeconds;
            return outcome;
        }
        case LoaderOp::MemBegin:
            return memBegin(request);
        case LoaderOp::MemData:
            return memData(request);
        case LoaderOp::MemEnd:
            return memEnd(request);
        default:
            return failure(request.op, RomError::InvalidMessage);
    }
}

}  // namespace vexlo::sim
