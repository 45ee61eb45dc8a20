#include "esp32/chip_tool.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>

#include "app/app_paths.h"
#include "app/local_time.h"
#include "esp32/backup_file.h"
#include "esp32/board_firmware.h"
#include "esp32/boot_header_settings.h"
#include "esp32/boot_image_check.h"
#include "esp32/changed_runs.h"
#include "esp32/efuse_operations.h"
#include "esp32/esp32_chip.h"
#include "esp32/flash_operations.h"
#include "esp32/flasher_stub.h"
#include "esp32/image_loading.h"
#include "esp32/loader_link.h"
#include "esp32/port_reservation.h"
#include "esp32/settings_keep.h"
#include "esp32/tool_arguments.h"
#include "esp32/tool_output.h"
#include "esp32/write_plan.h"
#include "serial/port_description.h"
#include "serial/serial_port.h"

namespace vexlo::flashing {

namespace {

/// What the system says of the port ("USB-SERIAL CH340"), or empty.
std::string portDescription(const std::string& device) {
    const std::vector<vexlo::serial::PortDetails> ports = vexlo::serial::describePorts({device});
    return ports.empty() ? std::string() : ports.front().description;
}

constexpr unsigned kRomBaud = kStartBaud;
// Rates a stub left by an earlier run without a reset may still run at, besides the job's own:
// the windows' fast rates (a job cut short leaves the stub at its rate).
constexpr unsigned kUsualFastBauds[] = {921600, 250000};

/// Runs a tool body and lets only the two failure kinds out. Their messages are the worker's
/// to write (with the lane's tag for a production lane).
void guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const vexlo::serial::SerialError& error) {
        throw SerialPortFailure(error.what(), error.errorNumber(), error.errorText());
    } catch (const SerialPortFailure&) {
        throw;
    } catch (const FatalError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw FatalError("Out of memory");
    } catch (const std::exception& error) {
        throw FatalError(std::string("Internal error: ") + error.what());
    } catch (...) {
        throw FatalError("Internal error");
    }
}

/// An open port, reserved, with the chip reached and described. The port closes on exit.
class Session {
  public:
    Session(const ConnectionArguments& connection, const ToolOutput& output, bool showMac,
            const ReportTexts& texts = ReportTexts{})
        : reservation_(connection.port, output), port_(vexlo::serial::makeSerialPort()) {
        output.line("Serial port " + connection.port);
        port_.get().open(connection.port, kRomBaud);
        link_.emplace(port_.get(), kRomBaud);
        chip_.emplace(*link_, output);
        std::vector<unsigned> otherBauds = {connection.baud};
        for (unsigned baud : kUsualFastBauds) {
            if (baud != connection.baud)
                otherBauds.push_back(baud);
        }
        try {
            chip_->connect(connection.before, connection.connectAttempts, true, otherBauds);
        } catch (const ConnectFailure& failure) {
            // A chip no host can bring back (a stub left at a rate not tried, a port whose
            // modem lines do not reach EN and IO0) needs a hand on the board.
            if (failure.firmwareStarted()) {
                throw FatalError(std::string(failure.what()) + " " +
                                 firmwareStartedAdvice(texts, portDescription(connection.port)));
            }
            throw FatalError(std::string(failure.what()) + " " + texts.resetAdvice);
        }
        const bool stubFound = chip_->stubRunning();
        stubFoundRunning_ = stubFound;
        const ChipDescription description = chip_->describe();
        crystalMhz_ = description.crystalMhz;
        output.line("Chip is " + description.name);
        output.line("Features: " + description.features);
        output.line("Crystal is " + std::to_string(description.crystalMhz) + "MHz");
        if (showMac)
            output.line("MAC: " + chip_->macAddress());
        if (stubFound) {
            if (link_->baud() != kRomBaud) {
                output.line("Found the chip at " + std::to_string(link_->baud()) +
                            " baud, where an earlier run left it.");
            }
            output.line("Stub is already running. No upload is necessary.");
            if (connection.noStub) {
                output.line(
                    "--no-stub given, but only a reset takes the chip back to its ROM loader: "
                    "going on with the running stub.");
            }
        } else if (!connection.noStub) {
            startStub(connection, output);
        }
        if (connection.baud != link_->baud()) {
            output.line("Changing baud rate to " + std::to_string(connection.baud));
            chip_->changeBaud(connection.baud);
            output.line("Changed.");
        }
    }

    /// A run that failed after changing the rate still leaves the chip at the start rate where
    /// it can; a chip that no longer answers is left as it is.
    ~Session() {
        if (!chip_ || link_->baud() == kRomBaud)
            return;
        try {
            chip_->changeBaud(kRomBaud, std::chrono::milliseconds(500));
        } catch (...) {
        }
    }

    Esp32Chip& chip() { return *chip_; }
    int crystalMhz() const { return crystalMhz_; }
    /// @brief Whether the chip still ran a flasher stub that an earlier run left.
    bool stubFoundRunning() const { return stubFoundRunning_; }

  private:
    /// Loads and starts the flasher stub; when it cannot be had or does not start, says so in
    /// one line and goes on with the ROM loader (reached afresh, since a stub that failed may
    /// have left the chip anywhere).
    void startStub(const ConnectionArguments& connection, const ToolOutput& output) {
        FlasherStub stub;
        try {
            stub = loadFlasherStub(flasherStubFile());
        } catch (const StubUnavailable& problem) {
            output.line(std::string("Flasher stub not available (") + problem.what() +
                        "); going on with the ROM loader.");
            return;
        }
        output.line("Uploading stub...");
        try {
            chip_->runStub(stub);
            output.line("Stub running...");
            return;
        } catch (const FatalError& problem) {
            output.line(std::string("Flasher stub did not start (") + problem.what() +
                        "); going on with the ROM loader.");
        }
        link_->discardInput();
        chip_->connect(connection.before, connection.connectAttempts, false);
    }

    /// Closes the port however the run ends, also when the session is half built.
    class ClosingPort {
      public:
        explicit ClosingPort(std::unique_ptr<vexlo::serial::SerialPort> port)
            : port_(std::move(port)) {}
        ~ClosingPort() {
            try {
                port_->close();
            } catch (...) {
            }
        }
        vexlo::serial::SerialPort& get() { return *port_; }

      private:
        std::unique_ptr<vexlo::serial::SerialPort> port_;
    };

    PortReservation reservation_;
    ClosingPort port_;
    std::optional<LoaderLink> link_;
    std::optional<Esp32Chip> chip_;
    int crystalMhz_ = 40;
    bool stubFoundRunning_ = false;
};

/// A file written whole once its data is complete: the data goes to a temporary file beside it,
/// made before the chip is reached (so an unwritable place is refused first), and takes the
/// file's name only at the end; a run that fails leaves an earlier file of that name as it was.
class FileWrittenAtEnd {
  public:
    explicit FileWrittenAtEnd(const std::string& pathUtf8)
        : name_(pathUtf8), path_(vexlo::app::pathFromUtf8(pathUtf8)), temporary_(path_) {
        temporary_ += ".part";
        std::error_code error;
        if (std::filesystem::is_directory(path_, error))
            throw FatalError("Cannot write '" + pathUtf8 + "': it is a folder");
        std::ofstream probe(temporary_, std::ios::binary | std::ios::trunc);
        if (!probe)
            throw FatalError("Cannot write '" + pathUtf8 + "': the folder is not writable");
    }
    ~FileWrittenAtEnd() {
        std::error_code error;
        std::filesystem::remove(temporary_, error);
    }
    void write(const std::vector<std::uint8_t>& data) {
        {
            std::ofstream out(temporary_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size()));
            out.close();
            if (!out)
                throw FatalError("Cannot write '" + name_ + "' (disk full?)");
        }
        std::error_code error;
        std::filesystem::rename(temporary_, path_, error);
        if (error)
            throw FatalError("Cannot write '" + name_ + "': " + error.message());
    }

  private:
    std::string name_;
    std::filesystem::path path_;
    std::filesystem::path temporary_;
};

/// Refuses a region that runs past the flash.
void checkRegion(const char* command, std::uint32_t address, std::uint32_t size,
                 std::uint32_t flashSize) {
    if (static_cast<std::uint64_t>(address) + size > flashSize) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%s: %u bytes from 0x%08x run past the end of the flash (%s)", command,
                      static_cast<unsigned>(size), static_cast<unsigned>(address),
                      flashSizeText(flashSize).c_str());
        throw FatalError(text);
    }
}

BootHeaderSettings bootHeaderSettings(const FlashToolArguments& parsed, const std::string& size) {
    return {parsed.flashMode, size, parsed.flashFreq};
}

/// chip_id, read_mac, flash_id, read_flash, verify_flash and erase_region.
void inspectionTool(const FlashToolArguments& parsed, const ToolOutput& output,
                    const ReportTexts& texts) {
    using Command = FlashToolArguments::Command;
    // Files are read, and the file to write is checked, before the port opens.
    std::vector<ImageSegment> expected;
    if (parsed.command == Command::VerifyFlash) {
        for (const auto& [address, path] : parsed.files) {
            for (ImageSegment& segment : loadImageFile(address, path))
                expected.push_back(std::move(segment));
        }
    }
    std::optional<FileWrittenAtEnd> target;
    if (parsed.command == Command::ReadFlash)
        target.emplace(parsed.outputFile);

    Session session(parsed.connection, output, true, texts);
    Esp32Chip& chip = session.chip();
    switch (parsed.command) {
        case Command::ChipId:
            output.line("Warning: ESP32 has no chip ID. Reading MAC instead.");
            output.line("MAC: " + chip.macAddress());
            break;
        case Command::ReadMac:
            output.line("MAC: " + chip.macAddress());
            break;
        default: {
            chip.attachFlash();
            const std::uint32_t detectedSize = reportFlashSize(chip, output);
            if (parsed.command == Command::FlashId)
                break;
            const std::uint32_t flashSize = detectedSize ? detectedSize : 4u << 20;
            chip.setFlashParameters(flashSize);
            if (parsed.command == Command::ReadFlash) {
                const std::uint32_t size =
                    parsed.size ? parsed.size
                                : (parsed.address < flashSize ? flashSize - parsed.address : 1);
                checkRegion("read_flash", parsed.address, size, flashSize);
                target->write(readFlash(chip, parsed.address, size, output));
            } else if (parsed.command == Command::VerifyFlash) {
                // The flash holds the bootloader with the header write_flash gave it: the same
                // options give the same bytes to compare.
                const std::string headerSize = parsed.flashSize != "detect" ? parsed.flashSize
                                               : detectedSize ? flashSizeText(detectedSize)
                                                              : "keep";
                const BootHeaderSettings settings = bootHeaderSettings(parsed, headerSize);
                if (settings.changesAnything() && chip.secureBootEnabled())
                    output.line(texts.secureBootHeaderKept);  // as write_flash left it
                else
                    applyBootHeaderSettings(expected, settings, output);
                for (const ImageSegment& segment : expected) {
                    checkRegion("verify_flash", segment.address,
                                static_cast<std::uint32_t>(segment.data.size()), flashSize);
                }
                verifyFlash(chip, expected, output);
            } else {
                checkRegion("erase_region", parsed.address, parsed.size, flashSize);
                eraseRegion(chip, parsed.address, parsed.size, output);
            }
        }
    }
    finishRun(chip, parsed.connection.after, output);
}

/// Saves the board's whole flash in the folder before anything is written, and answers it.
/// Whatever stops it stops the job, with a message that says nothing was written.
std::vector<std::uint8_t> backUpBoard(Esp32Chip& chip, std::uint32_t flashSize,
                                      const std::string& folderUtf8, const ToolOutput& output,
                                      const ReportTexts& texts, WriteFacts& facts) {
    auto refusal = [&](const std::string& reason) {
        return fillIn(texts.backupFailed, {{"reason", reason}});
    };
    try {
        const std::filesystem::path folder = vexlo::app::pathFromUtf8(folderUtf8);
        prepareBackupFolder(folder);
        const std::filesystem::path path = freshBackupPath(
            folder, chip.macAddress(), vexlo::app::localTimeParts(std::time(nullptr)));
        const std::string name = vexlo::app::pathToUtf8(path);
        FileWrittenAtEnd file(name);
        output.line(fillIn(texts.backingUp, {{"size", sizeText(flashSize)}, {"file", name}}));
        std::vector<std::uint8_t> flash = readFlash(chip, 0, flashSize, output);
        file.write(flash);
        output.line(fillIn(texts.backedUp, {{"file", name}}));
        facts.backupFile = name;
        return flash;
    } catch (const vexlo::serial::SerialError& error) {
        throw SerialPortFailure(refusal(error.what()), error.errorNumber(), error.errorText());
    } catch (const FatalError& error) {
        throw FatalError(refusal(error.what()));
    }
}

/// "1,024 KB to write: 980 KB already on the board, 44 KB written."
std::string changedLine(const ChangedRuns& changed, const ReportTexts& texts) {
    const std::string total = kilobytesText(changed.imageBytes);
    if (changed.writtenBytes == 0)
        return fillIn(texts.wholeImageOnTheBoard, {{"total", total}});
    // Whole KB that add up: the total and the written part rounded up, the rest what is left.
    const std::uint64_t totalKb = (changed.imageBytes + 1023) / 1024;
    const std::uint64_t writtenKb = (changed.writtenBytes + 1023) / 1024;
    return fillIn(texts.partlyOnTheBoard, {{"total", total},
                                           {"same", kilobytesText((totalKb - writtenKb) * 1024)},
                                           {"written", kilobytesText(changed.writtenBytes)}});
}

void writeFlashTool(const FlashToolArguments& parsed, const ToolOutput& output,
                    const ReportTexts& texts, WriteFacts& facts) {
    const std::uint32_t givenSize = flashSizeBytes(parsed.flashSize);

    // Everything that can be refused without the chip is refused before the port opens.
    std::vector<PlacedImageFile> files = loadImageFiles(parsed.files);
    enforceBootImageCheck(files, parsed.force, output);
    const std::optional<std::uint32_t> wholeFlash = wholeFlashSize(files);
    const std::vector<ImageSegment> laidOut = layOutImages(std::move(files));
    if (givenSize)
        checkImagesFit(laidOut, givenSize);
    BootHeaderSettings header = bootHeaderSettings(parsed, parsed.flashSize);
    if (wholeFlash && header.changesAnything()) {
        // A backup goes back as it was made: its bootloader's header is the board's own.
        output.line(fillIn(texts.wholeFlashImage, {{"size", sizeText(*wholeFlash)}}));
        header = BootHeaderSettings{};
    }
    const bool headerChanges = header.changesAnything();
    // What the header's change says waits until the chip has told whether it may change.
    std::vector<std::string> headerLines;
    // The segments to write: the bootloader's header as asked for (or as it is), and the file's
    // settings partition in segments of its own, compressed apart, which the write leaves out
    // when the board's settings are kept.
    auto segmentsToWrite = [&](const BootHeaderSettings& settings) {
        std::vector<ImageSegment> prepared = laidOut;
        headerLines.clear();
        applyBootHeaderSettings(prepared, settings, headerLines);
        if (parsed.keepNvs) {
            if (const std::optional<FlashRange> keepable = keepableRange(prepared))
                prepared = cutAround(std::move(prepared), *keepable);
        }
        return prepared;
    };
    // "detect" puts the chip's flash size into the bootloader's header: set once it is known.
    const bool headerAwaitsChip = header.size == "detect";
    std::vector<ImageSegment> segments =
        segmentsToWrite(headerAwaitsChip ? BootHeaderSettings{} : header);
    // Deflating a large image takes a noticeable part of a second: done while the chip is
    // reached and the stub loaded.
    std::future<CompressedSegments> compressing;
    if (parsed.compress && !headerAwaitsChip)
        compressing = compressInBackground(segments);

    Session session(parsed.connection, output, true, texts);
    Esp32Chip& chip = session.chip();
    chip.attachFlash();
    output.line("Configuring flash size...");
    const std::uint32_t detectedSize = reportFlashSize(chip, output);
    // The flash actually there bounds the images and the size given.
    if (detectedSize) {
        checkImagesFit(segments, detectedSize);
        if (givenSize > detectedSize) {
            throw FatalError(
                fillIn(texts.sizeLargerThanChip,
                       {{"chosen", parsed.flashSize}, {"chip", flashSizeText(detectedSize)}}));
        }
    }
    const std::uint32_t flashSize =
        givenSize ? givenSize : (detectedSize ? detectedSize : 4u << 20);
    chip.setFlashParameters(flashSize);
    if (headerChanges && chip.secureBootEnabled()) {
        // A signed bootloader no longer starts once its header changes: it goes as it is.
        output.line(texts.secureBootHeaderKept);
        if (!headerAwaitsChip) {
            if (compressing.valid())
                compressing.get();  // the segments it reads are replaced
            segments = segmentsToWrite(BootHeaderSettings{});
            if (parsed.compress)
                compressing = compressInBackground(segments);
        }
        header = BootHeaderSettings{};
    } else if (headerAwaitsChip) {
        header.size = detectedSize ? flashSizeText(detectedSize) : "keep";
        segments = segmentsToWrite(header);
    }
    if (headerAwaitsChip && parsed.compress)
        compressing = compressInBackground(segments);
    for (const std::string& line : headerLines)
        output.line(line);

    // What the board runs, what the file holds, and what becomes of the board's settings.
    const std::uint32_t boardSize = detectedSize ? detectedSize : flashSize;
    const BoardFirmware board = readBoardFirmware(chip, boardSize);
    facts.boardRead = true;
    facts.boardFirmware = board.application;
    facts.fileFirmware = imageFirmware(segments);
    for (const std::string& line : firmwareLines(board.application, facts.fileFirmware, texts))
        output.line(line);
    const SettingsKeepDecision decision =
        decideSettingsKeep(board.table, boardSize, segments, parsed.keepNvs);
    facts.settingsDecided = true;
    facts.settings = decision.outcome;
    if (const std::string line = settingsLine(decision, texts); !line.empty())
        output.line(line);
    std::optional<FlashRange> kept;
    if (decision.outcome == SettingsKeepDecision::Outcome::Kept)
        kept = decision.boardNvs;

    // The board's flash where this run already knows it (a backup just read it, or an erase
    // left it erased): what the board holds is then compared here, without asking the chip.
    std::vector<std::uint8_t> knownFlash;
    if (!parsed.backupFolder.empty()) {
        if (!detectedSize) {
            throw FatalError(
                fillIn(texts.backupFailed, {{"reason", "the chip's flash size is unknown"}}));
        }
        knownFlash = backUpBoard(chip, detectedSize, parsed.backupFolder, output, texts, facts);
    }
    if (parsed.eraseAll) {
        if (!detectedSize)
            throw FatalError("Cannot erase the whole flash: its size is unknown");
        eraseFlash(chip, detectedSize, output);
        knownFlash.assign(detectedSize, 0xFF);
    }

    const bool compress = compressing.valid();
    std::vector<ImageSegment> toWrite;
    std::vector<std::size_t> toWriteIndex;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (kept && liesWithin(segments[i], *kept))
            continue;
        toWrite.push_back(segments[i]);
        toWriteIndex.push_back(i);
    }
    // The streams of the segments written, once the compression has finished.
    std::optional<CompressedSegments> compressedToWrite;
    const CompressedStreams streams = [&]() -> const CompressedSegments& {
        if (!compressedToWrite) {
            CompressedSegments compressed = compressing.get();
            compressedToWrite.emplace();
            for (std::size_t index : toWriteIndex)
                compressedToWrite->push_back(std::move(compressed[index]));
        }
        return *compressedToWrite;
    };
    // Kept settings are left out by where the write erases, not only by what it sends.
    if (const ImageSegment* reaching = kept ? firstReachingInto(toWrite, *kept) : nullptr) {
        throw FatalError("The write at " + offsetText(reaching->address) +
                         " would erase part of the board's settings and WiFi (nvs at " +
                         offsetText(kept->offset) + ") that are to be kept: nothing was written");
    }
    if (session.stubFoundRunning() && compress && !toWrite.empty() &&
        endWriteLeftOpen(chip, toWrite.front().address, output)) {
        knownFlash.clear();  // that write changed a sector: the chip is asked instead
    }
    const std::string keptBefore = kept ? chip.flashMd5(kept->offset, kept->size) : "";
    if (kept) {
        // The erase ranges below stop short of the settings: said so before they alarm anyone.
        output.line(fillIn(texts.settingsSkipped, {{"from", offsetText(kept->offset)},
                                                   {"to", offsetText(kept->offset + kept->size)}}));
    }
    if (parsed.diff && !toWrite.empty()) {
        const BoardDigest board =
            knownFlash.empty() ? digestFromChip(chip) : digestOfKnownFlash(knownFlash);
        const ChangedRuns changed =
            writeChangedFlash(chip, toWrite, compress ? &streams : nullptr, output, board);
        output.line(changedLine(changed, texts));
    } else {
        writeFlash(chip, toWrite, compress ? &streams() : nullptr, output);
    }
    if (kept && chip.flashMd5(kept->offset, kept->size) != keptBefore)
        throw FatalError(fillIn(texts.keptChanged, {{"offset", offsetText(kept->offset)}}));
    facts.keptUnchanged = kept.has_value();
    facts.written = true;
    facts.restarted = finishRun(chip, parsed.connection.after, output);
}

void flashTool(const std::vector<std::string>& arguments, const ToolOutput& output,
               const ReportTexts& texts, WriteFacts& facts) {
    const FlashToolArguments parsed = parseFlashToolArguments(arguments);
    if (parsed.command == FlashToolArguments::Command::WriteFlash) {
        writeFlashTool(parsed, output, texts, facts);
        return;
    }
    if (parsed.command != FlashToolArguments::Command::EraseFlash) {
        inspectionTool(parsed, output, texts);
        return;
    }
    Session session(parsed.connection, output, true, texts);
    Esp32Chip& chip = session.chip();
    chip.attachFlash();
    output.line("Configuring flash size...");
    const std::uint32_t detectedSize = reportFlashSize(chip, output);
    if (!detectedSize)
        throw FatalError("Cannot erase the whole flash: its size is unknown");
    chip.setFlashParameters(detectedSize);
    eraseFlash(chip, detectedSize, output);
    facts.erased = true;
    facts.restarted = finishRun(chip, parsed.connection.after, output);
}

void efuseTool(const std::vector<std::string>& arguments, const ToolOutput& output,
               const ReportTexts& texts) {
    const EfuseToolArguments parsed = parseEfuseToolArguments(arguments);
    Session session(parsed.connection, output, false, texts);
    setFlashVoltage(session.chip(), parsed.voltage, session.crystalMhz(), parsed.force, texts,
                    output);
    restoreStartBaud(session.chip(), output);
}

}  // namespace

void runFlashTool(const std::vector<std::string>& arguments, int lane, const ReportTexts& texts,
                  WriteFacts* facts) {
    const ToolOutput output(lane);
    WriteFacts ignored;
    guarded([&] { flashTool(arguments, output, texts, facts != nullptr ? *facts : ignored); });
}

void runEfuseTool(const std::vector<std::string>& arguments, std::optional<int> lane,
                  const ReportTexts& texts) {
    const ToolOutput output(lane);
    guarded([&] { efuseTool(arguments, output, texts); });
}

}  // namespace vexlo::flashing
