#include "esp32/esp32_chip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <thread>

#include "esp32/chip_tool.h"
#include "esp32/esp32_registers.h"
#include "esp32/md5.h"
#include "esp32/reset_strategy.h"
#include "serial/port_access.h"

namespace vexlo::flashing {

namespace {

using namespace std::chrono_literals;
using namespace vexlo::flashing::esp32;

constexpr auto kSyncTimeout = 100ms;
// Answers to what a lone frame delimiter ends come at once (a data block is answered before it
// is written); a stub busy writing the block before may hold them a while.
constexpr auto kQuietTime = 100ms;
constexpr auto kDrainLimit = 2000ms;
constexpr int kSyncTriesPerReset = 5;
// The stub greets within milliseconds of its start; a second covers a slow USB bridge.
constexpr auto kStubGreetingTimeout = 1000ms;
const std::vector<std::uint8_t> kStubGreeting = {'O', 'H', 'A', 'I'};
// READ_FLASH packets: a flash sector each (the stub's buffer), and as many in flight as keep the
// line busy while an acknowledgement travels, few enough that the acknowledgements waiting in
// the stub's 128-byte receive FIFO never overflow it.
constexpr std::uint32_t kReadPacketSize = 0x1000;
constexpr std::uint32_t kReadPacketsInFlight = 8;
// READ_FLASH_SLOW: the ROM reads at most 64 bytes per command.
constexpr std::uint32_t kRomReadBlockSize = 64;

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

/// Names of other chips by their chip-detect word, for a helpful refusal.
std::string otherChipName(std::uint32_t magic) {
    switch (magic) {
        case 0xFFF0C101:
            return "an ESP8266";
        case 0x000007C6:
            return "an ESP32-S2";
        case 0x00000009:
            return "an ESP32-S3";
        case 0x6921506F:
        case 0x1B31506F:
            return "an ESP32-C3";
        default:
            return "not a chip this tool knows";
    }
}

/// The boot mode the ROM printed after reset, when it is not a download mode.
std::optional<std::string> wrongBootMode(const std::string& bootText) {
    const std::size_t at = bootText.rfind("boot:0x");  // the last reset's
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t end = bootText.find_first_of("\r\n", at);
    const std::string line = bootText.substr(at, end == std::string::npos ? end : end - at);
    if (line.find("DOWNLOAD") != std::string::npos)
        return std::nullopt;
    std::size_t valueEnd = 7;
    while (valueEnd < line.size() && std::isxdigit(static_cast<unsigned char>(line[valueEnd]))) {
        ++valueEnd;
    }
    return line.substr(5, valueEnd - 5);
}

}  // namespace

Esp32Chip::Esp32Chip(LoaderLink& link, const ToolOutput& output) : link_(link), output_(output) {}

bool Esp32Chip::resetIntoBootloader(int attempt) {
    const auto& resets = bootloaderResets();
    const ResetStrategy& reset = resets[static_cast<std::size_t>(attempt) % resets.size()];
    return runReset(link_.port(), reset,
                    [](std::chrono::milliseconds hold) { std::this_thread::sleep_for(hold); });
}

Esp32Chip::SyncTry Esp32Chip::trySync() {
    std::vector<std::uint8_t> payload(36, 0x55);  // 07 07 12 20, then 32 times 0x55
    payload[0] = payload[1] = 0x07;
    payload[2] = 0x12;
    payload[3] = 0x20;
    link_.send(LoaderOp::Sync, payload, 0);
    // The ROM puts a non-zero word in the answer's value field and ends it with four status
    // bytes; a running flasher stub puts 0 there and sends two.
    const auto deadline = std::chrono::steady_clock::now() + kSyncTimeout;
    SyncTry result;
    while (result.answer == SyncAnswer::None) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return result;
        const auto frame = link_.receiveFrame(left);
        if (!frame)
            return result;
        result.anyFrame = true;
        if (frame->size() < 8 || (*frame)[0] != 0x01 ||
            (*frame)[1] != static_cast<std::uint8_t>(LoaderOp::Sync)) {
            // Boot text, a late answer, or an answer to another command than the one sent.
            result.answeredOther = result.answeredOther || answersOtherCommand(*frame);
            continue;
        }
        const bool stub = getU32(frame->data() + 4) == 0;
        LoaderResponse response;
        if (auto problem =
                decodeResponse(*frame, response, stub ? kStubStatusBytes : kRomStatusBytes)) {
            throw FatalError(problem->text + ": possible serial noise or corruption");
        }
        if (response.status != 0)
            return result;
        result.answer = stub ? SyncAnswer::Stub : SyncAnswer::Rom;
    }
    // Both answer a SYNC eight times, and a chip that was still starting answers every SYNC it
    // queued meanwhile: take the answers until the line is quiet, so that they do not linger.
    link_.setStatusBytes(result.answer == SyncAnswer::Stub ? kStubStatusBytes : kRomStatusBytes);
    const auto until = std::chrono::steady_clock::now() + kDrainLimit;
    while (std::chrono::steady_clock::now() < until) {
        try {
            if (!link_.receiveFrame(kQuietTime))
                break;
        } catch (const FatalError&) {
            // a spoiled echo: nothing to answer
        }
    }
    return result;
}

bool Esp32Chip::answersOtherCommand(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 8 || frame[0] != 0x01 || frame[1] == kIgnoredOp)
        return false;
    LoaderResponse response;
    return !decodeResponse(frame, response, kStubStatusBytes) ||
           !decodeResponse(frame, response, kRomStatusBytes);
}

void Esp32Chip::bringBackInStep(const SyncTry& last) {
    // A chip that sent no frame at all is starting, silent or gone: whatever is sent would
    // only pile up in a starting chip and be answered later. The SYNCs alone reach it.
    if (!last.anyFrame)
        return;
    if (last.answeredOther) {
        // A flasher stub whose input a host left inside a frame takes each frame's leading
        // 0xC0 as the end of the one before: one delimiter more puts it back in step. The
        // command that ends is answered; that answer is no sign of anything.
        link_.sendRaw({0xC0});
        const auto until = std::chrono::steady_clock::now() + kDrainLimit;
        while (std::chrono::steady_clock::now() < until && link_.receiveFrame(kQuietTime)) {
        }
        return;
    }
    // A stub serving a READ_FLASH for a host that went away waits for an acknowledgement and
    // takes any frame of four bytes or more as one; a frame of two ends the read. To a stub
    // waiting for a command it is one it does not know (0xFF), to the ROM no request at all.
    link_.sendRaw({0xC0, 0x00, kIgnoredOp, 0xC0});
}

void Esp32Chip::connect(BeforeAction before, int attempts, bool announce,
                        const std::vector<unsigned>& otherBauds) {
    if (announce)
        output_.line("Connecting...");
    stubRunning_ = false;
    link_.setStatusBytes(kRomStatusBytes);
    if (before != BeforeAction::NoResetNoSync) {
        const unsigned startBaud = link_.baud();
        SyncAnswer answer = SyncAnswer::None;
        std::string problem;
        std::optional<std::string> bootMode;
        bool anyData = false;
        // Where nothing reset the chip, a flasher stub left by a host that went away mid-frame
        // or mid-read answers out of step, or not at all: each try after one that failed at a
        // rate first tries to bring it back in step (bringBackInStep).
        std::map<unsigned, SyncTry> lastTry;
        auto syncAt = [&](unsigned baud, int tries) {
            if (baud != link_.baud()) {
                try {
                    link_.setBaud(baud);
                } catch (const vexlo::serial::SerialError& error) {
                    if (vexlo::serial::isPortGone(error.errorNumber()))
                        throw;
                    // An adapter that cannot run at this rate: one failed try, then the next.
                    output_.line("The serial adapter refused " + std::to_string(baud) + " baud (" +
                                 error.what() + ").");
                    problem = error.what();
                    return;
                }
            }
            link_.takeWaitingInput();
            const bool mayBeStub = !(before == BeforeAction::DefaultReset && modemLines_);
            for (int tryNumber = 0; tryNumber < tries && answer == SyncAnswer::None; ++tryNumber) {
                try {
                    if (const auto last = lastTry.find(baud); mayBeStub && last != lastTry.end())
                        bringBackInStep(last->second);
                    const SyncTry result = trySync();
                    lastTry[baud] = result;
                    answer = result.answer;
                } catch (const FatalError& error) {
                    problem = error.what();
                }
            }
            anyData = anyData || link_.anyReceived();
        };
        for (int attempt = 0; attempt < std::max(attempts, 1) && answer == SyncAnswer::None;
             ++attempt) {
            if (link_.baud() != startBaud)
                link_.setBaud(startBaud);
            if (before == BeforeAction::DefaultReset && modemLines_) {
                // What came before the reset is no part of its boot text; what comes after it
                // is read, never thrown away unread.
                link_.takeWaitingInput();
                link_.forgetNoise();
                modemLines_ = resetIntoBootloader(attempt);
            }
            syncAt(startBaud, kSyncTriesPerReset);
            if (answer == SyncAnswer::None) {
                if (auto mode = wrongBootMode(link_.noise()))
                    bootMode = mode;
            }
            // A stub that nothing reset (a port without modem lines, or a board whose adapter
            // does not wire them) answers only at the rate it was left at.
            for (std::size_t i = 0; i < otherBauds.size() && answer == SyncAnswer::None; ++i) {
                if (otherBauds[i] != startBaud)
                    syncAt(otherBauds[i], 1);
            }
        }
        if (answer == SyncAnswer::None) {
            link_.setBaud(startBaud);
            std::string reason;
            if (bootMode) {
                reason = "Wrong boot mode detected (" + *bootMode +
                         "): the board started its firmware instead of its loader.";
            } else if (!anyData && problem.empty()) {
                reason = "No serial data received.";
            } else if (!problem.empty()) {
                reason = problem;
            } else {
                reason = "The chip sent data but never answered the sync request.";
            }
            throw ConnectFailure("Failed to connect to ESP32: " + reason, bootMode.has_value());
        }
        stubRunning_ = answer == SyncAnswer::Stub;
    }
    const std::uint32_t magic = readRegister(kChipDetectRegister);
    if (magic != kChipDetectMagic) {
        throw FatalError("The chip is not an ESP32: its chip-detect word is " + hex32(magic) +
                         " (" + otherChipName(magic) + "), an ESP32 reads " +
                         hex32(kChipDetectMagic) + ".");
    }
}

void Esp32Chip::runStub(const FlasherStub& stub) {
    for (const FlasherStub::Segment& segment : stub.segments) {
        const auto size = static_cast<std::uint32_t>(segment.bytes.size());
        const std::uint32_t blocks = (size + kRomRamBlockSize - 1) / kRomRamBlockSize;
        link_.command("enter RAM download mode", LoaderOp::MemBegin,
                      wordsPayload({size, blocks, kRomRamBlockSize, segment.address}), 0,
                      kDefaultTimeout);
        for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
            const std::size_t offset = static_cast<std::size_t>(sequence) * kRomRamBlockSize;
            const std::size_t length = std::min<std::size_t>(kRomRamBlockSize, size - offset);
            const std::uint8_t* data = segment.bytes.data() + offset;
            std::vector<std::uint8_t> payload =
                wordsPayload({static_cast<std::uint32_t>(length), sequence, 0, 0});
            payload.insert(payload.end(), data, data + length);
            link_.command("write to target RAM", LoaderOp::MemData, payload,
                          loaderChecksum(data, length), kDefaultTimeout);
        }
    }
    // First word 0: run from the entry point once the answer is out.
    link_.command("start the flasher stub", LoaderOp::MemEnd, wordsPayload({0, stub.entry}), 0,
                  kDefaultTimeout);
    const auto deadline = std::chrono::steady_clock::now() + kStubGreetingTimeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw FatalError("the stub did not greet (no \"OHAI\")");
        auto frame = link_.receiveFrame(left);
        if (!frame)
            throw FatalError("the stub did not greet (no \"OHAI\")");
        if (*frame == kStubGreeting)
            break;
    }
    link_.setStatusBytes(kStubStatusBytes);
    stubRunning_ = true;
}

std::uint32_t Esp32Chip::writeBlockSize() const {
    return stubRunning_ ? kStubWriteBlockSize : kRomWriteBlockSize;
}

std::uint32_t Esp32Chip::readRegister(std::uint32_t address) {
    return link_
        .command("read register " + hex32(address), LoaderOp::ReadReg, wordsPayload({address}), 0,
                 kDefaultTimeout)
        .value;
}

void Esp32Chip::writeRegister(std::uint32_t address, std::uint32_t value, std::uint32_t mask,
                              std::uint32_t delayMicroseconds) {
    link_.command("write register " + hex32(address), LoaderOp::WriteReg,
                  wordsPayload({address, value, mask, delayMicroseconds}), 0, kDefaultTimeout);
}

std::array<std::uint32_t, 7> Esp32Chip::readEfuseBlock0() {
    std::array<std::uint32_t, 7> words{};
    for (int i = 0; i < kEfuseBlock0Words; ++i) {
        words[i] = readRegister(kEfuseBlock0Read + 4 * i);
    }
    return words;
}

ChipDescription Esp32Chip::describe() {
    const auto efuse = readEfuseBlock0();
    const std::uint32_t word3 = efuse[3], word5 = efuse[5];

    const bool rev1 = (word3 >> 15) & 1;
    const bool rev2 = (word5 >> 20) & 1;
    int major = 0;
    if (rev1) {
        major = 1;
        if (rev2)
            major = (readRegister(kApbCtlDate) >> 31) & 1 ? 3 : 2;
    }
    const int minor = (word5 >> 24) & 3;

    const int package = ((word3 >> 9) & 7) | (((word3 >> 2) & 1) << 3);
    std::string name;
    switch (package) {
        case 0:
            name = major == 3 ? "ESP32-D0WDQ6-V3" : "ESP32-D0WDQ6";
            break;
        case 1:
            name = major == 3 ? "ESP32-D0WD-V3" : "ESP32-D0WD";
            break;
        case 2:
            name = "ESP32-D2WD";
            break;
        case 4:
            name = "ESP32-U4WDH";
            break;
        case 5:
            name = major == 3 ? "ESP32-PICO-V3" : "ESP32-PICO-D4";
            break;
        case 6:
            name = "ESP32-PICO-V3-02";
            break;
        case 7:
            name = "ESP32-D0WDR2-V3";
            break;
        default:
            name = "unknown ESP32";
            break;
    }

    ChipDescription description;
    description.name =
        name + " (revision v" + std::to_string(major) + "." + std::to_string(minor) + ")";
    description.features = "WiFi";
    if (!((word3 >> 1) & 1))
        description.features += ", BT";
    description.features += (word3 & 1) ? ", Single Core" : ", Dual Core";
    const bool rated = (word3 >> 13) & 1, low = (word3 >> 12) & 1;
    description.features += rated && low ? ", 160MHz" : ", 240MHz";
    if ((efuse[kFlashVoltageWord] >> kAdcVrefShift) & kAdcVrefMask)
        description.features += ", VRef calibration in efuse";
    static const char* const kCodingSchemes[] = {"None", "3/4", "Repeat (UNSUPPORTED)", "Invalid"};
    description.features += std::string(", Coding Scheme ") + kCodingSchemes[efuse[6] & 3];

    const std::uint32_t divider = readRegister(kUartClockDivider) & kUartClockDividerMask;
    const double crystal = static_cast<double>(divider) * link_.baud() / 1e6;
    description.crystalMhz = crystal > 33.0 ? 40 : 26;
    return description;
}

std::string Esp32Chip::macAddress() {
    const std::uint32_t word1 = readRegister(kEfuseBlock0Read + 4);
    const std::uint32_t word2 = readRegister(kEfuseBlock0Read + 8);
    const unsigned bytes[6] = {(word2 >> 8) & 0xFF,  word2 & 0xFF,        (word1 >> 24) & 0xFF,
                               (word1 >> 16) & 0xFF, (word1 >> 8) & 0xFF, word1 & 0xFF};
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::uint32_t Esp32Chip::romCrystalEstimateHz() {
    const std::uint32_t calibration =
        (readRegister(kRtcCalibration) >> kRtcCalibrationShift) & kRtcCalibrationMask;
    const std::uint32_t ck8m =
        readRegister(kEfuseBlock0Read + 4 * kFlashVoltageWord) & kCk8mFrequencyMask;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(calibration) * 15625 * ck8m / 40);
}

unsigned Esp32Chip::romBaudRequest(unsigned baud) {
    // The ROM sets its divider from the crystal frequency it estimated at boot; asking for the
    // rate scaled by estimate / true frequency makes the line run at the rate wanted.
    const std::uint32_t estimate = romCrystalEstimateHz();
    if (estimate < 20'000'000 || estimate > 50'000'000)
        return baud;  // no usable estimate (blank calibration): ask for the rate itself
    const std::uint64_t trueHz = estimate > 33'000'000 ? 40'000'000 : 26'000'000;
    return static_cast<unsigned>(static_cast<std::uint64_t>(baud) * estimate / trueHz);
}

void Esp32Chip::changeBaud(unsigned baud, std::chrono::milliseconds timeout) {
    const auto payload =
        stubRunning_ ? wordsPayload({baud, link_.baud()}) : wordsPayload({romBaudRequest(baud), 0});
    link_.command("change the baud rate to " + std::to_string(baud), LoaderOp::ChangeBaudrate,
                  payload, 0, timeout);
    link_.setBaud(baud);
    // Whatever arrives while both sides switch is garbage.
    std::this_thread::sleep_for(50ms);
    link_.discardInput();
}

void Esp32Chip::attachFlash() {
    if (stubRunning_)
        return;
    // The ROM's SPI_ATTACH uses the pads it is given and no others, so a flash on other pads
    // than the default ones (in the package) answers only when they are given.
    const std::uint32_t word5 = readRegister(kEfuseBlock0Read + 4 * kSpiPadsWord);
    const std::uint32_t word3 = readRegister(kEfuseBlock0Read + 4 * kSpiPadHdWord);
    const std::uint32_t clk = word5 & kSpiPadMask, q = (word5 >> 5) & kSpiPadMask,
                        d = (word5 >> 10) & kSpiPadMask, cs = (word5 >> 15) & kSpiPadMask,
                        hd = (word3 >> kSpiPadHdShift) & kSpiPadMask;
    std::uint32_t pads = kAttachDefaultPads;
    if (clk | q | d | cs | hd) {
        pads = (hd << 24) | (cs << 18) | (d << 12) | (q << 6) | clk;
        char text[128];
        std::snprintf(text, sizeof text,
                      "Attaching flash from eFuses' SPI pads configuration (CLK:%u, Q:%u, D:%u, "
                      "HD:%u, CS:%u)...",
                      clk, q, d, hd, cs);
        output_.line(text);
    } else if ((readRegister(kGpioStrap) & kStrapHspiMask) == kStrapHspiBoot) {
        pads = kAttachHspiPads;
        output_.line("Attaching flash on the HSPI pads (strapped)...");
    }
    // The second word (0) asks for the ROM's current, not its legacy, flash driver.
    link_.command("attach the SPI flash", LoaderOp::SpiAttach, wordsPayload({pads, 0}), 0,
                  kDefaultTimeout);
}

bool Esp32Chip::secureBootEnabled() {
    const std::uint32_t word6 = readRegister(kEfuseBlock0Read + 4 * kSecureBootWord);
    return (word6 & (kAbsDone0 | kAbsDone1)) != 0;
}

std::uint32_t Esp32Chip::readFlashId() {
    // A user command on SPI1: command phase 0x9F (8 bits), then 24 bits read into W0.
    const std::uint32_t oldUser = readRegister(kSpiUser);
    const std::uint32_t oldUser2 = readRegister(kSpiUser2);
    writeRegister(kSpiMosiDlen, 0);
    writeRegister(kSpiMisoDlen, 24 - 1);
    writeRegister(kSpiUser, kSpiUsrCommand | kSpiUsrMiso);
    writeRegister(kSpiUser2, (7u << kSpiCommandBitlenShift) | kFlashReadJedecId);
    writeRegister(kSpiW0, 0);
    writeRegister(kSpiCmd, kSpiCmdUsr);
    bool done = false;
    for (int i = 0; i < 10 && !done; ++i)
        done = (readRegister(kSpiCmd) & kSpiCmdUsr) == 0;
    if (!done)
        throw FatalError("The SPI flash did not finish the read-ID command");
    const std::uint32_t id = readRegister(kSpiW0) & 0xFFFFFF;
    writeRegister(kSpiUser, oldUser);
    writeRegister(kSpiUser2, oldUser2);
    return id;
}

void Esp32Chip::setFlashParameters(std::uint32_t totalSize) {
    link_.command(
        "set the flash parameters", LoaderOp::SpiSetParams,
        wordsPayload({0, totalSize, kFlashBlockSize, kFlashSectorSize, kFlashPageSize, 0xFFFF}), 0,
        kDefaultTimeout);
}

void Esp32Chip::flashBegin(std::uint32_t eraseSize, std::uint32_t blocks, std::uint32_t offset) {
    link_.command("enter flash download mode", LoaderOp::FlashBegin,
                  wordsPayload({eraseSize, blocks, writeBlockSize(), offset}), 0,
                  stubRunning_ ? kDefaultTimeout : timeoutPerMegabyte(30.0, eraseSize));
}

void Esp32Chip::flashData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence) {
    std::vector<std::uint8_t> block(data, data + size);
    block.resize(writeBlockSize(), 0xFF);
    std::vector<std::uint8_t> payload =
        wordsPayload({static_cast<std::uint32_t>(block.size()), sequence, 0, 0});
    payload.insert(payload.end(), block.begin(), block.end());
    link_.command("write to flash after block " + std::to_string(sequence), LoaderOp::FlashData,
                  payload, loaderChecksum(block.data(), block.size()),
                  timeoutPerMegabyte(40.0, block.size()));
}

void Esp32Chip::flashDeflBegin(std::uint32_t writeSize, std::uint32_t blocks,
                               std::uint32_t offset) {
    link_.command("enter compressed flash mode", LoaderOp::FlashDeflBegin,
                  wordsPayload({writeSize, blocks, writeBlockSize(), offset}), 0,
                  stubRunning_ ? kDefaultTimeout : timeoutPerMegabyte(30.0, writeSize));
}

void Esp32Chip::flashDeflData(const std::uint8_t* data, std::size_t size, std::uint32_t sequence,
                              std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> payload =
        wordsPayload({static_cast<std::uint32_t>(size), sequence, 0, 0});
    payload.insert(payload.end(), data, data + size);
    link_.command("write compressed data to flash after block " + std::to_string(sequence),
                  LoaderOp::FlashDeflData, payload, loaderChecksum(data, size), timeout);
}

std::uint8_t Esp32Chip::endCompressedWrite() {
    link_.send(LoaderOp::FlashDeflEnd, wordsPayload({1}), 0);
    const auto response = link_.receive(LoaderOp::FlashDeflEnd, kDefaultTimeout);
    if (!response) {
        throw FatalError(
            "Failed to end a compressed write: timed out waiting for the answer to "
            "FLASH_DEFL_END");
    }
    return response->status == 0 ? 0 : link_.failureCode(*response);
}

std::string Esp32Chip::flashMd5(std::uint32_t address, std::uint32_t size) {
    const auto response =
        link_.command("compute the MD5 of the flash", LoaderOp::SpiFlashMd5,
                      wordsPayload({address, size, 0, 0}), 0, timeoutPerMegabyte(8.0, size));
    std::string digest;
    if (response.data.size() == 32) {
        for (std::uint8_t c : response.data) {
            if (!std::isxdigit(c))
                throw FatalError("The chip sent a malformed MD5 digest");
            digest.push_back(static_cast<char>(std::tolower(c)));
        }
    } else if (response.data.size() == 16) {
        char text[3];
        for (std::uint8_t byte : response.data) {
            std::snprintf(text, sizeof text, "%02x", byte);
            digest += text;
        }
    } else {
        throw FatalError("The chip sent an MD5 answer of " + std::to_string(response.data.size()) +
                         " bytes");
    }
    return digest;
}

void Esp32Chip::waitForWrites(std::chrono::milliseconds timeout) {
    if (!stubRunning_)
        return;
    link_.command("finish writing to flash", LoaderOp::ReadReg, wordsPayload({kChipDetectRegister}),
                  0, timeout);
}

void Esp32Chip::eraseWholeFlash(std::uint32_t flashSize) {
    link_.command("erase the flash", LoaderOp::EraseFlash, {}, 0,
                  timeoutPerMegabyte(30.0, flashSize));
}

void Esp32Chip::eraseRegion(std::uint32_t offset, std::uint32_t size) {
    link_.command("erase the flash region at " + hex32(offset), LoaderOp::EraseRegion,
                  wordsPayload({offset, size}), 0, timeoutPerMegabyte(30.0, size));
}

std::vector<std::uint8_t> Esp32Chip::readFlash(std::uint32_t offset, std::uint32_t size,
                                               const std::function<void(std::size_t)>& progress) {
    if (!stubRunning_)
        return readFlashSlowly(offset, size, progress);
    link_.command(
        "read the flash at " + hex32(offset), LoaderOp::ReadFlash,
        wordsPayload({offset, size, kReadPacketSize, kReadPacketSize * kReadPacketsInFlight}), 0,
        kDefaultTimeout);
    std::vector<std::uint8_t> data;
    data.reserve(size);
    while (data.size() < size) {
        const auto packet = link_.receiveFrame(kDefaultTimeout);
        const std::size_t expected = std::min<std::size_t>(kReadPacketSize, size - data.size());
        if (!packet) {
            throw FatalError("Timed out reading the flash at " +
                             hex32(offset + static_cast<std::uint32_t>(data.size())));
        }
        if (packet->size() != expected) {
            throw FatalError("Corrupt data while reading the flash at " +
                             hex32(offset + static_cast<std::uint32_t>(data.size())) +
                             ": expected a packet of " + std::to_string(expected) +
                             " bytes, received " + std::to_string(packet->size()));
        }
        data.insert(data.end(), packet->begin(), packet->end());
        link_.sendFrame(wordsPayload({static_cast<std::uint32_t>(data.size())}));
        progress(data.size());
    }
    const auto digest = link_.receiveFrame(kDefaultTimeout);
    if (!digest || digest->size() != 16)
        throw FatalError("The chip sent no digest after the flash data");
    Md5 md5;
    md5.update(data.data(), data.size());
    const auto computed = md5.finish();
    if (!std::equal(computed.begin(), computed.end(), digest->begin())) {
        throw FatalError(
            "The data read from the flash does not match the chip's digest: it was damaged on "
            "the line");
    }
    return data;
}

std::vector<std::uint8_t> Esp32Chip::readFlashSlowly(
    std::uint32_t offset, std::uint32_t size, const std::function<void(std::size_t)>& progress) {
    std::vector<std::uint8_t> data;
    data.reserve(size);
    while (data.size() < size) {
        const auto at = offset + static_cast<std::uint32_t>(data.size());
        const auto length = std::min<std::uint32_t>(kRomReadBlockSize,
                                                    size - static_cast<std::uint32_t>(data.size()));
        const auto response =
            link_.command("read the flash at " + hex32(at), LoaderOp::ReadFlashSlow,
                          wordsPayload({at, length}), 0, kDefaultTimeout);
        // The ROM always sends its whole buffer; only the bytes asked for are the flash's.
        if (response.data.size() < length) {
            throw FatalError("Corrupt data while reading the flash at " + hex32(at) +
                             ": expected " + std::to_string(length) + " bytes, received " +
                             std::to_string(response.data.size()));
        }
        data.insert(data.end(), response.data.begin(), response.data.begin() + length);
        if (data.size() % 1024 == 0 || data.size() == size)
            progress(data.size());
    }
    return data;
}

bool Esp32Chip::hardReset() {
    return runReset(link_.port(), hardResetStrategy(),
                    [](std::chrono::milliseconds hold) { std::this_thread::sleep_for(hold); });
}

}  // namespace vexlo::flashing
