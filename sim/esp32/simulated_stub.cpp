#include "simulated_stub.h"

#include <algorithm>
#include <iostream>

#include "data_request.h"
#include "esp32/esp32_registers.h"
#include "simulated_rom.h"

namespace vexlo::sim {

using vexlo::flashing::getU32;
using vexlo::flashing::LoaderOp;
using vexlo::flashing::LoaderRequest;
using vexlo::flashing::LoaderResponse;
using vexlo::flashing::StubError;
using namespace vexlo::flashing::esp32;

namespace {

constexpr std::uint32_t kMaxStubBlock = StubReceiver::kMaxWriteBlock;
constexpr std::uint32_t kBlock64k = 64 * 1024;
constexpr std::size_t kOutputBufferSize = 32 * 1024;  // the inflater's output buffer

RomOutcome reply(std::uint8_t op, std::uint32_t value = 0, std::vector<std::uint8_t> data = {}) {
    RomOutcome outcome;
    LoaderResponse response;
    response.op = op;
    response.value = value;
    response.data = std::move(data);
    outcome.responses.push_back(std::move(response));
    return outcome;
}

/// The stub's status bytes: its error code, then a status that is 0 but for SPI_SET_PARAMS.
RomOutcome refuse(std::uint8_t op, std::uint8_t error) {
    RomOutcome outcome = reply(op);
    outcome.responses.front().status = error;
    outcome.responses.front().error = 0;
    return outcome;
}

RomOutcome refuse(std::uint8_t op, StubError error) {
    return refuse(op, static_cast<std::uint8_t>(error));
}

std::vector<std::uint8_t> rawDigest(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

double programSeconds(std::uint64_t bytes) {
    return static_cast<double>((bytes + kFlashPageSize - 1) / kFlashPageSize) *
           FlashTiming::kPageProgram;
}

}  // namespace

SimulatedStub::SimulatedStub(const SimOptions& options, SimulatedRom& chip, SimFlash& flash)
    : options_(options), chip_(chip), flash_(flash) {
    // As the real stub: on the pads the eFuses name, not the ones an earlier attach chose.
    chip_.attachSpiFlash(chip_.efuseSpiConfig());
}

SimulatedStub::~SimulatedStub() = default;

double SimulatedStub::eraseNextUnit() {
    const bool wholeBlock = eraseCursor_ % kBlock64k == 0 && eraseEnd_ - eraseCursor_ >= kBlock64k;
    const std::uint32_t unit = wholeBlock ? kBlock64k : kFlashSectorSize;
    const EraseWork work = flash_.erase(eraseCursor_, unit);
    chip_.stats().countErase(work);
    eraseCursor_ += unit;
    return work.seconds();
}

void SimulatedStub::eraseAhead(double until) {
    double at = std::max(workDone_, flashFree_);
    if (eraseCursor_ >= eraseEnd_ || at >= until)
        return;
    // Each erase started while waiting runs to its end, also past the data's arrival.
    while (at < until && eraseCursor_ < eraseEnd_)
        at += eraseNextUnit();
    flashFree_ = std::max(flashFree_, at);
}

RomOutcome SimulatedStub::begin(const LoaderRequest& request, bool deflate, double pick) {
    // The ESP32 stub takes exactly four words: size, blocks, block size, offset.
    const auto words = parseBegin(request);
    if (!words)
        return refuse(request.op, StubError::BadDataLength);
    if (!chip_.spiFlashAttached())
        return refuse(request.op, StubError::FailedSpiOperation);
    Download download;
    download.deflate = deflate;
    download.size = words->size;
    download.blockSize = words->blockSize;
    download.offset = words->offset;
    if (download.blockSize == 0 || download.blockSize > kMaxStubBlock)
        return refuse(request.op, StubError::BadBlockSize);
    if (download.offset % kFlashSectorSize != 0) {
        std::cout << "stub: refused a region that starts inside a sector" << std::endl;
        return refuse(request.op, StubError::FailedSpiOperation);
    }
    const std::uint64_t end = static_cast<std::uint64_t>(download.offset) + download.size;
    if (end > (configuredFlashSize_ ? configuredFlashSize_ : flash_.size())) {
        std::cout << "stub: refused a region beyond the flash size" << std::endl;
        return refuse(request.op, StubError::TooMuchData);
    }
    // A new stream gets a new inflater; the output buffer is the stub's and keeps its bytes.
    inflater_.reset();
    if (deflate)
        inflater_ = std::make_unique<SimInflater>();
    download_ = download;
    pendingError_.reset();
    // Erased just in time as the data comes, and ahead while the stub waits.
    eraseCursor_ = download.offset;
    eraseEnd_ = static_cast<std::uint32_t>((end + kFlashSectorSize - 1) / kFlashSectorSize *
                                           kFlashSectorSize);
    if (options_.eraseOverrun && eraseEnd_ < flash_.size())
        chip_.stats().countErase(flash_.erase(eraseEnd_, kFlashSectorSize));
    workDone_ = pick;
    return reply(request.op);
}

double SimulatedStub::writeOut(const std::uint8_t* bytes, std::size_t size, double at) {
    Download& download = *download_;
    size = std::min<std::size_t>(size, download.remaining());
    if (size == 0)
        return at;
    const std::uint32_t address = download.offset + download.written;
    at = std::max(at, flashFree_);
    while (eraseCursor_ < address + size && eraseCursor_ < eraseEnd_)
        at += eraseNextUnit();
    flash_.program(address, bytes, size);
    flash_.save();
    download.written += static_cast<std::uint32_t>(size);
    chip_.stats().programmedBytes += size;
    const double programming = programSeconds(size);
    chip_.stats().programSeconds += programming;
    flashFree_ = at + programming;
    return flashFree_;
}

void SimulatedStub::inflateBlock(const std::uint8_t* bytes, std::size_t size, double& at) {
    // Inflated bytes go into the output buffer, written when it is full and when the stream
    // ends; once the write has all it announced, the stub inflates no further.
    if (download_->remaining() == 0) {
        pendingError_ = static_cast<std::uint8_t>(StubError::TooMuchData);
        return;
    }
    auto inflated = inflater_->inflateBlock(bytes, size, UINT64_MAX);
    if (!inflated) {
        pendingError_ = static_cast<std::uint8_t>(StubError::InflateError);
        return;
    }
    outputBuffer_.insert(outputBuffer_.end(), inflated->begin(), inflated->end());
    while (download_->remaining() > 0 && (outputBuffer_.size() >= kOutputBufferSize ||
                                          (inflater_->ended() && !outputBuffer_.empty()))) {
        const std::size_t chunk = std::min(outputBuffer_.size(), kOutputBufferSize);
        at = writeOut(outputBuffer_.data(), chunk, at);
        outputBuffer_.erase(outputBuffer_.begin(),
                            outputBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
    }
    if (download_->remaining() == 0 && !(inflater_->ended() && outputBuffer_.empty())) {
        // The write is full before the stream's end: what is left is never produced.
        outputBuffer_.clear();
        pendingError_ = static_cast<std::uint8_t>(StubError::TooMuchData);
    } else if (inflater_->ended() && download_->remaining() > 0) {
        pendingError_ = static_cast<std::uint8_t>(StubError::NotEnoughData);
    }
}

RomOutcome SimulatedStub::data(const LoaderRequest& request, bool deflate, double pick) {
    if (!download_ || download_->deflate != deflate)
        return refuse(request.op, StubError::NotInFlashMode);
    if (pendingError_)
        return refuse(request.op, *pendingError_);
    const auto block = parseDataBlock(request);
    if (!block)
        return refuse(request.op, StubError::BadDataLength);
    const std::size_t size = block->size;
    if (!block->lengthMatches() || size == 0 || size > download_->blockSize)
        return refuse(request.op, StubError::BadDataLength);
    if (!block->checksumMatches)
        return refuse(request.op, StubError::BadDataChecksum);

    SimStats& stats = chip_.stats();
    ++stats.flashDataBlocks;
    if (options_.vanishAfter && stats.flashDataBlocks > *options_.vanishAfter) {
        RomOutcome gone;
        gone.vanish = true;
        return gone;
    }

    // Answered now; written while the next block arrives.
    double at = pick;
    if (deflate)
        inflateBlock(block->bytes, size, at);
    else
        at = writeOut(block->bytes, size, at);
    workDone_ = std::max(at, pick);
    return reply(request.op);
}

RomOutcome SimulatedStub::eraseRegion(std::uint32_t offset, std::uint32_t size, double pick) {
    // An erase of its own: a write left open stays open, with where it had got to.
    double at = std::max(pick, flashFree_);
    const std::uint32_t writeCursor = eraseCursor_, writeEnd = eraseEnd_;
    eraseCursor_ = offset;
    eraseEnd_ = offset + size;
    while (eraseCursor_ < eraseEnd_)
        at += eraseNextUnit();
    eraseCursor_ = writeCursor;
    eraseEnd_ = writeEnd;
    flash_.save();
    flashFree_ = workDone_ = at;
    return {};
}

std::optional<SimulatedStub::ReadPacket> SimulatedStub::nextReadPacket() {
    if (!read_ || read_->sent >= read_->length ||
        read_->sent - read_->acknowledged >= read_->inFlight)
        return std::nullopt;
    FlashRead& read = *read_;
    const std::uint32_t size = std::min(read.packetSize, read.length - read.sent);
    ReadPacket packet;
    packet.bytes = flash_.read(read.address + read.sent, size);
    packet.readSeconds = size / 4096.0 * FlashTiming::kReadPer4k;
    read.md5.update(packet.bytes.data(), packet.bytes.size());
    read.sent += size;
    chip_.stats().readBytes += size;
    chip_.stats().readSeconds += packet.readSeconds;
    return packet;
}

std::optional<SimulatedStub::Input> SimulatedStub::nextInput() {
    if (!read_) {
        std::optional<LoaderRequest> request = receiver_.nextCommand();
        if (!request)
            return std::nullopt;
        Input input;
        input.request = std::move(*request);
        return input;
    }
    const std::optional<StubReceiver::Acknowledgement> ack = receiver_.nextAcknowledgement();
    if (!ack)
        return std::nullopt;
    Input input;
    input.kind = Input::Kind::ReadContinues;
    if (ack->length == 4)
        read_->acknowledged = ack->value;
    if (ack->length != 4 || read_->acknowledged >= read_->length ||
        read_->acknowledged > read_->sent) {
        const auto digest = read_->md5.finish();
        read_.reset();
        input.kind = Input::Kind::ReadEnded;
        input.digest.assign(digest.begin(), digest.end());
    }
    return input;
}

RomOutcome SimulatedStub::handle(const LoaderRequest& request, double arrival) {
    if (appRunning_)
        return {};
    // The stub erases ahead while it inflates and writes: only a data block sets it going.
    if (request.op == static_cast<std::uint8_t>(LoaderOp::FlashDeflData) ||
        request.op == static_cast<std::uint8_t>(LoaderOp::FlashData))
        eraseAhead(arrival);
    // The stub takes a command once it is done with the one before.
    const double pick = std::max(arrival, workDone_);
    workDone_ = pick;
    double answerAt = pick;
    RomOutcome outcome = dispatch(request, pick, answerAt);
    workDone_ = std::max(workDone_, answerAt);
    outcome.busySeconds = std::max(0.0, answerAt - arrival);
    return outcome;
}

RomOutcome SimulatedStub::dispatch(const LoaderRequest& request, double pick, double& answerAt) {
    const auto& payload = request.payload;
    RomOutcome outcome;
    if (payload.size() > kMaxStubBlock + 16) {
        outcome = refuse(request.op, StubError::BadDataLength);
        outcome.responses.front().error = 0xEE;
        return outcome;
    }

    switch (static_cast<LoaderOp>(request.op)) {
        case LoaderOp::Sync:
            if (payload.size() != 36)
                return refuse(request.op, StubError::BadDataLength);
            for (int i = 0; i < 8; ++i)
                outcome.responses.push_back(reply(request.op).responses.front());
            break;
        case LoaderOp::ReadFlash: {
            if (payload.size() != 16)
                return refuse(request.op, StubError::BadDataLength);
            FlashRead read;
            read.address = getU32(&payload[0]);
            read.length = getU32(&payload[4]);
            read.packetSize = getU32(&payload[8]);
            read.inFlight = getU32(&payload[12]);
            // The stub reads into one sector's buffer: a larger packet size gets the answer
            // and then nothing.
            if (read.packetSize > 0 && read.packetSize <= kFlashSectorSize && read.length > 0)
                read_ = std::move(read);
            else
                std::cout << "stub: READ_FLASH with a packet size it cannot send" << std::endl;
            answerAt = std::max(pick, flashFree_);
            outcome = reply(request.op);
            break;
        }
        case LoaderOp::ReadReg:
            if (payload.size() != 4)
                return refuse(request.op, StubError::BadDataLength);
            outcome = reply(request.op, chip_.readRegister(getU32(&payload[0])));
            break;
        case LoaderOp::WriteReg: {
            if (payload.size() != 16)
                return refuse(request.op, StubError::BadDataLength);
            const std::uint32_t address = getU32(&payload[0]);
            const std::uint32_t value = getU32(&payload[4]);
            const std::uint32_t mask = getU32(&payload[8]);
            chip_.writeRegister(address, (chip_.readRegister(address) & ~mask) | (value & mask));
            answerAt += getU32(&payload[12]) / 1e6;
            outcome = reply(request.op);
            break;
        }
        case LoaderOp::SpiAttach:
            // The stub takes one word (the ROM a second one too).
            if (payload.size() != 4)
                return refuse(request.op, StubError::BadDataLength);
            chip_.attachSpiFlash(getU32(&payload[0]));
            outcome = reply(request.op);
            break;
        case LoaderOp::SpiSetParams:
            if (payload.size() != 24)
                return refuse(request.op, StubError::BadDataLength);
            configuredFlashSize_ = getU32(&payload[4]);
            outcome = reply(request.op);
            break;
        case LoaderOp::ChangeBaudrate: {
            if (payload.size() != 8)
                return refuse(request.op, StubError::BadDataLength);
            const std::uint32_t baud = getU32(&payload[0]);
            const std::uint32_t old = getU32(&payload[1 * 4]);
            // The stub scales the divider in force by old / new: a wrong old rate gives a wrong
            // new one.
            if (baud < 300 || baud > 5000000 || old == 0)
                return refuse(request.op, StubError::BadDataLength);
            outcome = reply(request.op);
            outcome.baudAfter =
                static_cast<unsigned>(static_cast<double>(baud) * chip_.baud() / old + 0.5);
            break;
        }
        case LoaderOp::FlashBegin:
        case LoaderOp::FlashDeflBegin:
            outcome = begin(
                request, request.op == static_cast<std::uint8_t>(LoaderOp::FlashDeflBegin), pick);
            break;
        case LoaderOp::FlashData:
        case LoaderOp::FlashDeflData:
            outcome = data(request,
                           request.op == static_cast<std::uint8_t>(LoaderOp::FlashDeflData), pick);
            break;
        case LoaderOp::FlashEnd:
        case LoaderOp::FlashDeflEnd: {
            // Both end whichever write is open, once it has all it announced.
            if (payload.size() != 4)
                return refuse(request.op, StubError::BadDataLength);
            if (!download_)
                return refuse(request.op, StubError::NotInFlashMode);
            answerAt = std::max(pick, flashFree_);
            if (download_->remaining() > 0)
                return refuse(request.op, StubError::NotEnoughData);
            outcome = pendingError_ ? refuse(request.op, *pendingError_) : reply(request.op);
            download_.reset();
            inflater_.reset();
            if (getU32(&payload[0]) == 0 && !pendingError_) {
                appRunning_ = true;
                std::cout << "stub: leaving the loader to run the application" << std::endl;
            }
            pendingError_.reset();
            break;
        }
        case LoaderOp::SpiFlashMd5: {
            if (payload.size() != 16)
                return refuse(request.op, StubError::BadDataLength);
            if (!chip_.spiFlashAttached())
                return refuse(request.op, StubError::FailedSpiOperation);
            const std::uint32_t address = getU32(&payload[0]);
            const std::uint32_t size = getU32(&payload[4]);
            const double reading = size / 4096.0 * FlashTiming::kMd5Per4k;
            chip_.stats().md5Seconds += reading;
            answerAt = std::max(pick, flashFree_) + reading;
            outcome = reply(request.op, 0, rawDigest(flash_.md5(address, size)));
            break;
        }
        case LoaderOp::EraseFlash:
            if (!payload.empty())
                return refuse(request.op, StubError::BadDataLength);
            if (!chip_.spiFlashAttached())
                return refuse(request.op, StubError::FailedSpiOperation);
            eraseRegion(0, flash_.size(), pick);
            answerAt = workDone_;
            outcome = reply(request.op);
            break;
        case LoaderOp::EraseRegion: {
            if (payload.size() != 8)
                return refuse(request.op, StubError::BadDataLength);
            const std::uint32_t offset = getU32(&payload[0]);
            const std::uint32_t size = getU32(&payload[4]);
            if (offset % kFlashSectorSize != 0 || size % kFlashSectorSize != 0 ||
                static_cast<std::uint64_t>(offset) + size > flash_.size()) {
                return refuse(request.op, StubError::BadDataLength);
            }
            eraseRegion(offset, size, pick);
            answerAt = workDone_;
            outcome = reply(request.op);
            break;
        }
        default:
            return refuse(request.op, StubError::NotImplemented);
    }
    return outcome;
}

}  // namespace vexlo::sim
