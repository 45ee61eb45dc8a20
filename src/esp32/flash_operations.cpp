#include "esp32/flash_operations.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>

#include "esp32/chip_tool.h"
#include "esp32/esp32_registers.h"
#include "esp32/md5.h"

namespace vexlo::flashing {

namespace {

using Clock = std::chrono::steady_clock;

std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    const int result = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()),
                                 Z_BEST_COMPRESSION);
    if (result != Z_OK)
        throw FatalError("Compressing the image failed (zlib error " + std::to_string(result) +
                         ")");
    out.resize(size);
    return out;
}

/// The share of a whole write that one piece of it is: the bytes written before it and the
/// bytes of the whole write, so that the percentage runs once from 0 to 100 over all pieces.
struct WriteShare {
    std::uint64_t before = 0;
    std::uint64_t total = 0;  ///< 0: the piece is the whole write
};

/// Prints "Writing at ..." (or another verb) whenever the whole percentage changes.
class Progress {
  public:
    Progress(const ToolOutput& output, std::uint32_t address, std::size_t size,
             const char* verb = "Writing", WriteShare share = {})
        : output_(output), address_(address), size_(size), verb_(verb), share_(share) {}

    void at(std::size_t done, std::size_t total) {
        const std::size_t position = std::min(size_, total == 0 ? size_ : size_ * done / total);
        const int percent = share_.total > 0
                                ? static_cast<int>((share_.before + position) * 100 / share_.total)
                                : (total == 0 ? 100 : static_cast<int>(done * 100 / total));
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        output_.line(format("%s at 0x%08x... (%d %%)", verb_,
                            static_cast<unsigned>(address_ + position), percent));
    }

  private:
    const ToolOutput& output_;
    std::uint32_t address_;
    std::size_t size_;
    const char* verb_;
    WriteShare share_;
    int lastPercent_ = -1;
};

void verify(Esp32Chip& chip, const ImageSegment& segment) {
    const std::string expected = Md5::hexOf(segment.data.data(), segment.data.size());
    const std::string actual =
        chip.flashMd5(segment.address, static_cast<std::uint32_t>(segment.data.size()));
    if (actual != expected) {
        throw FatalError(
            format("MD5 of file does not match data in flash at 0x%08x "
                   "(file %s, flash %s): the flash did not keep what was written",
                   segment.address, expected.c_str(), actual.c_str()));
    }
}

/// The time to erase and write this many bytes, at the slowest a flash chip is known to take.
std::chrono::milliseconds eraseWriteTimeout(std::uint64_t bytes) {
    return timeoutPerMegabyte(40.0, bytes);
}

/// How many bytes each block of the compressed stream inflates to. Blocks of one stream differ
/// widely: a block that ends an image's code may inflate to megabytes of erased flash.
std::vector<std::uint64_t> inflatedBlockSizes(const std::vector<std::uint8_t>& compressed,
                                              std::uint32_t block) {
    std::vector<std::uint64_t> sizes;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return sizes;
    std::vector<std::uint8_t> scratch(64 * 1024);
    for (std::size_t offset = 0; offset < compressed.size(); offset += block) {
        const std::size_t length = std::min<std::size_t>(block, compressed.size() - offset);
        stream.next_in = const_cast<Bytef*>(compressed.data() + offset);
        stream.avail_in = static_cast<uInt>(length);
        const uLong before = stream.total_out;
        int status = Z_OK;
        do {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            status = inflate(&stream, Z_NO_FLUSH);
        } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            sizes.clear();
            break;
        }
        sizes.push_back(stream.total_out - before);
    }
    inflateEnd(&stream);
    return sizes;
}

void writeCompressed(Esp32Chip& chip, const ImageSegment& segment,
                     const std::vector<std::uint8_t>& compressed, const ToolOutput& output,
                     WriteShare share = {}) {
    const std::size_t size = segment.data.size();
    const std::uint32_t block = chip.writeBlockSize();
    output.line(format("Compressed %zu bytes to %zu...", size, compressed.size()));

    const auto blocks = static_cast<std::uint32_t>((compressed.size() + block - 1) / block);
    // The stub takes the exact size and erases as it goes; the ROM erases whole blocks first.
    const auto writeSize = chip.stubRunning()
                               ? static_cast<std::uint32_t>(size)
                               : static_cast<std::uint32_t>((size + block - 1) / block * block);
    const auto start = Clock::now();
    chip.flashDeflBegin(writeSize, blocks, segment.address);

    // The ROM inflates and writes a block before it answers. The stub answers at once and
    // writes while the next block arrives, but takes that block only when the last is written:
    // a block's answer may wait for the bytes of the block before it and its own.
    std::vector<std::uint64_t> inflated = inflatedBlockSizes(compressed, block);
    if (inflated.size() != blocks)
        inflated.assign(blocks, size);  // not expected for a stream made here; be generous
    Progress progress(output, segment.address, size, "Writing", share);
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        progress.at(sequence, blocks);
        const std::size_t offset = static_cast<std::size_t>(sequence) * block;
        const std::size_t length = std::min<std::size_t>(block, compressed.size() - offset);
        const std::uint64_t before = sequence > 0 ? inflated[sequence - 1] : 0;
        const auto timeout = eraseWriteTimeout(before + inflated[sequence] + block);
        chip.flashDeflData(compressed.data() + offset, length, sequence, timeout);
    }
    // The last blocks may hold much more than the average (a zero-filled tail).
    chip.waitForWrites(eraseWriteTimeout(size));
    progress.at(blocks, blocks);
    const double seconds = secondsSince(start);
    output.line(format(
        "Wrote %zu bytes (%zu compressed) at 0x%08x in %.1f seconds (effective %.1f kbit/s)...",
        size, compressed.size(), segment.address, seconds,
        seconds > 0 ? size * 8 / seconds / 1000 : 0.0));
}

void writePlain(Esp32Chip& chip, const ImageSegment& segment, const ToolOutput& output,
                WriteShare share = {}) {
    const std::size_t size = segment.data.size();
    const std::uint32_t block = chip.writeBlockSize();
    const auto blocks = static_cast<std::uint32_t>((size + block - 1) / block);
    const auto start = Clock::now();
    chip.flashBegin(static_cast<std::uint32_t>(size), blocks, segment.address);
    Progress progress(output, segment.address, size, "Writing", share);
    for (std::uint32_t sequence = 0; sequence < blocks; ++sequence) {
        progress.at(sequence, blocks);
        const std::size_t offset = static_cast<std::size_t>(sequence) * block;
        chip.flashData(segment.data.data() + offset, std::min<std::size_t>(block, size - offset),
                       sequence);
    }
    chip.waitForWrites(eraseWriteTimeout(2 * static_cast<std::uint64_t>(block)));
    progress.at(blocks, blocks);
    const double seconds = secondsSince(start);
    output.line(format("Wrote %zu bytes at 0x%08x in %.1f seconds (%.1f kbit/s)...", size,
                       segment.address, seconds, seconds > 0 ? size * 8 / seconds / 1000 : 0.0));
}

/// Deflates the runs that are not a whole segment (those have their stream already), in order,
/// on one thread of its own: the first run is sent while the next ones are compressed.
class RunCompressor {
  public:
    RunCompressor(const ChangedRuns& changed, const std::vector<ImageSegment>& segments,
                  const CompressedStreams& wholeSegments)
        : changed_(changed), segments_(segments), wholeSegments_(wholeSegments) {
        for (std::size_t i = 0; i < changed.runs.size(); ++i) {
            promises_.emplace_back();
            futures_.push_back(promises_.back().get_future());
        }
        worker_ = std::async(std::launch::async, [this] { work(); });
    }
    ~RunCompressor() {
        stop_ = true;
        if (worker_.valid())
            worker_.wait();
    }

    /// The stream of run `index`; throws FatalError when it could not be made.
    const std::vector<std::uint8_t>& stream(std::size_t index) {
        if (isWholeSegment(index))
            return wholeSegments_().at(changed_.segmentOf[index]);
        return futures_[index].get();
    }

  private:
    bool isWholeSegment(std::size_t index) const {
        const ImageSegment& run = changed_.runs[index];
        const ImageSegment& segment = segments_[changed_.segmentOf[index]];
        return run.address == segment.address && run.data.size() == segment.data.size();
    }

    void work() {
        for (std::size_t i = 0; i < promises_.size() && !stop_; ++i) {
            if (isWholeSegment(i))
                continue;
            try {
                promises_[i].set_value(deflate(changed_.runs[i].data));
            } catch (...) {
                promises_[i].set_exception(std::current_exception());
            }
        }
    }

    const ChangedRuns& changed_;
    const std::vector<ImageSegment>& segments_;
    const CompressedStreams& wholeSegments_;
    std::vector<std::promise<std::vector<std::uint8_t>>> promises_;
    std::vector<std::shared_future<std::vector<std::uint8_t>>> futures_;
    std::atomic<bool> stop_ = false;
    std::future<void> worker_;
};

void announceErase(const std::vector<ImageSegment>& pieces, const ToolOutput& output) {
    for (const ImageSegment& piece : pieces) {
        const std::uint64_t last = piece.address + piece.data.size() - 1;
        output.line(format("Flash will be erased from 0x%08x to 0x%08llx...", piece.address,
                           static_cast<unsigned long long>(last | (esp32::kFlashSectorSize - 1))));
    }
}

}  // namespace

std::uint32_t detectFlashSize(Esp32Chip& chip, const ToolOutput& output) {
    const std::uint32_t id = chip.readFlashId();
    output.line(format("Manufacturer: %02x", id & 0xFF));
    output.line(format("Device: %02x%02x", (id >> 8) & 0xFF, (id >> 16) & 0xFF));
    if (id == 0 || id == 0xFFFFFF) {
        throw FatalError(format("No SPI flash answered (JEDEC ID 0x%06x)", id));
    }
    const std::uint32_t size =
        flashSizeOfCapacityCode(static_cast<std::uint8_t>((id >> 16) & 0xFF));
    if (size == 0)
        output.line(format("Warning: could not tell the flash size from its JEDEC ID 0x%06x", id));
    return size;
}

std::uint32_t flashSizeOfCapacityCode(std::uint8_t code) {
    // Most makers give log2 of the size in bytes; some count on from 0x20 past 32 MB, and some
    // (1.8 V parts among them) from 0x32 for 256 KB.
    if (code >= 0x12 && code <= 0x1C)
        return 1u << code;
    if (code >= 0x20 && code <= 0x22)
        return 64u << (20 + code - 0x20);
    if (code >= 0x32 && code <= 0x3A)
        return 256u << (10 + code - 0x32);
    return 0;
}

std::uint32_t reportFlashSize(Esp32Chip& chip, const ToolOutput& output) {
    const std::uint32_t detectedSize = detectFlashSize(chip, output);
    if (detectedSize)
        output.line("Detected flash size: " + flashSizeText(detectedSize));
    return detectedSize;
}

std::future<CompressedSegments> compressInBackground(const std::vector<ImageSegment>& segments) {
    return std::async(std::launch::async, [&segments] {
        CompressedSegments compressed;
        for (const ImageSegment& segment : segments)
            compressed.push_back(deflate(segment.data));
        return compressed;
    });
}

void writeFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                const CompressedSegments* compressed, const ToolOutput& output) {
    announceErase(segments, output);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ImageSegment& segment = segments[i];
        if (compressed) {
            writeCompressed(chip, segment, compressed->at(i), output);
        } else {
            writePlain(chip, segment, output);
        }
        verify(chip, segment);
        output.line("Hash of data verified.");
    }
}

BoardDigest digestFromChip(Esp32Chip& chip) {
    return
        [&chip](std::uint32_t address, std::uint32_t size) { return chip.flashMd5(address, size); };
}

ChangedRuns writeChangedFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                              const CompressedStreams* compressed, const ToolOutput& output,
                              const BoardDigest& board) {
    output.line("Comparing the image with the flash...");
    ChangedRuns changed = findChangedRuns(segments, board);
    if (changed.runs.empty()) {
        // Every byte was just compared by MD5 with the file: that is the check a write ends with.
        output.line("Hash of data verified.");
        return changed;
    }
    announceErase(changed.runs, output);
    std::optional<RunCompressor> streams;
    if (compressed)
        streams.emplace(changed, segments, *compressed);
    WriteShare share{0, changed.writtenBytes};
    for (std::size_t i = 0; i < changed.runs.size(); ++i) {
        const ImageSegment& run = changed.runs[i];
        if (streams)
            writeCompressed(chip, run, streams->stream(i), output, share);
        else
            writePlain(chip, run, output, share);
        share.before += run.data.size();
    }
    for (const ImageSegment& segment : segments) {
        verify(chip, segment);
        output.line("Hash of data verified.");
    }
    return changed;
}

bool endWriteLeftOpen(Esp32Chip& chip, std::uint32_t sector, const ToolOutput& output) {
    if (chip.endCompressedWrite() != static_cast<std::uint8_t>(StubError::NotEnoughData))
        return false;
    output.line(
        "The stub still held a write that an earlier run left unfinished: ending it before this "
        "one.");
    const std::vector<std::uint8_t> erased(esp32::kFlashSectorSize, 0xFF);
    const std::vector<std::uint8_t> compressed = deflate(erased);
    chip.flashDeflBegin(esp32::kFlashSectorSize, 1, sector);
    chip.flashDeflData(compressed.data(), compressed.size(), 0, kDefaultTimeout);
    // Its answer tells how much of the buffer was left; this run writes the sector anew.
    chip.endCompressedWrite();
    return true;
}

void eraseFlash(Esp32Chip& chip, std::uint32_t flashSize, const ToolOutput& output) {
    output.line("Erasing flash (this may take a while)...");
    const auto start = Clock::now();
    if (chip.stubRunning()) {
        chip.eraseWholeFlash(flashSize);
    } else {
        chip.flashBegin(flashSize, flashSize / esp32::kRomWriteBlockSize, 0);
    }
    Md5 erased;
    erased.updateRepeated(0xFF, flashSize);
    if (chip.flashMd5(0, flashSize) != erased.finishHex()) {
        throw FatalError("The flash does not read as erased after the chip erase");
    }
    output.line(format("Chip erase completed successfully in %.1fs", secondsSince(start)));
}

void eraseRegion(Esp32Chip& chip, std::uint32_t offset, std::uint32_t size,
                 const ToolOutput& output) {
    output.line("Erasing region (may be slow depending on size)...");
    const auto start = Clock::now();
    if (chip.stubRunning()) {
        chip.eraseRegion(offset, size);
    } else {
        chip.flashBegin(size, size / esp32::kRomWriteBlockSize, offset);
    }
    Md5 erased;
    erased.updateRepeated(0xFF, size);
    if (chip.flashMd5(offset, size) != erased.finishHex()) {
        throw FatalError(
            format("The flash does not read as erased from 0x%08x after the erase", offset));
    }
    output.line(format("Erase completed successfully in %.1f seconds.", secondsSince(start)));
}

std::vector<std::uint8_t> readFlash(Esp32Chip& chip, std::uint32_t offset, std::uint32_t size,
                                    const ToolOutput& output) {
    const auto start = Clock::now();
    Progress progress(output, offset, size, "Reading");
    progress.at(0, size);
    auto data = chip.readFlash(offset, size, [&](std::size_t done) { progress.at(done, size); });
    const double seconds = secondsSince(start);
    output.line(format("Read %zu bytes at 0x%08x in %.1f seconds (%.1f kbit/s)...", data.size(),
                       offset, seconds, seconds > 0 ? data.size() * 8 / seconds / 1000 : 0.0));
    return data;
}

void verifyFlash(Esp32Chip& chip, const std::vector<ImageSegment>& segments,
                 const ToolOutput& output) {
    std::string firstDifference;
    for (const ImageSegment& segment : segments) {
        output.line(format("Verifying 0x%zx (%zu) bytes @ 0x%08x in flash against the file...",
                           segment.data.size(), segment.data.size(), segment.address));
        const std::string expected = Md5::hexOf(segment.data.data(), segment.data.size());
        const std::string actual =
            chip.flashMd5(segment.address, static_cast<std::uint32_t>(segment.data.size()));
        if (actual == expected) {
            output.line("-- verify OK (digest matched)");
        } else {
            output.line("-- verify FAILED (digest mismatch)");
            if (firstDifference.empty())
                firstDifference = format("0x%08x", segment.address);
        }
    }
    if (!firstDifference.empty()) {
        throw FatalError("Verify failed: the flash differs from the file at " + firstDifference);
    }
    output.line("Verification successful (digest matched).");
}

void restoreStartBaud(Esp32Chip& chip, const ToolOutput& output) {
    if (chip.link().baud() == kStartBaud)
        return;
    output.line("Changing baud rate back to " + std::to_string(kStartBaud));
    chip.changeBaud(kStartBaud);
}

bool finishRun(Esp32Chip& chip, AfterAction after, const ToolOutput& output) {
    output.line("Leaving...");
    restoreStartBaud(chip, output);
    if (after == AfterAction::NoReset) {
        output.line("Staying in bootloader.");
        return false;
    }
    output.line("Hard resetting via RTS pin...");
    if (!chip.hardReset()) {
        output.line("The port has no modem lines: reset the board by hand to start it.");
        return false;
    }
    return true;
}

}  // namespace vexlo::flashing
