#include "gcode/line_end_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vexlo::gcode {

namespace {

std::size_t find(const char* data, std::size_t from, std::size_t to, char wanted) {
    if (from >= to)
        return to;
    const void* hit = std::memchr(data + from, wanted, to - from);
    return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
}

// Converts one chunk into converted (appended); crPending tells that the previous chunk ended
// with a CR (whose line end has been given unless an LF follows it).
void convertChunk(const char* data, std::size_t size, std::string_view lineEnd, bool& crPending,
                  std::string& converted) {
    std::size_t span = 0;  // start of the bytes not given yet
    if (lineEnd == "\n") {
        // Only CRs need changing: a CR LF loses its CR, a lone CR becomes an LF.
        if (crPending) {
            crPending = false;
            if (size > 0 && data[0] != '\n')
                converted += '\n';
        }
        for (std::size_t cr = find(data, 0, size, '\r'); cr < size;
             cr = find(data, cr + 1, size, '\r')) {
            converted.append(data + span, cr - span);
            span = cr + 1;
            if (cr + 1 == size)
                crPending = true;  // what follows decides
            else if (data[cr + 1] != '\n')
                converted += '\n';
        }
    } else {
        // CR LF stays; a lone LF or CR becomes CR LF.
        std::size_t i = 0;
        if (crPending) {
            crPending = false;
            if (size > 0 && data[0] == '\n') {
                i = span = 1;  // the CR LF was split across chunks and has been given whole
            }
        }
        for (; i < size; ++i) {
            char c = data[i];
            if (c != '\r' && c != '\n')
                continue;
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n') {
                ++i;  // already the platform's line end
                continue;
            }
            converted.append(data + span, i - span);
            converted += lineEnd;
            span = i + 1;
            if (c == '\r' && i + 1 == size)
                crPending = true;
        }
    }
    converted.append(data + span, size - span);
}

}  // namespace

CopyOutcome copyWithLineEnds(const std::filesystem::path& source, ByteFile& out,
                             std::string_view lineEnd, std::stop_token stop, std::string& error,
                             std::size_t chunkSize, LineCounter* counter, std::uint64_t from,
                             std::uint64_t* bytesRead) {
    std::uint64_t ignored = 0;
    std::uint64_t& read = bytesRead != nullptr ? *bytesRead : ignored;
    read = 0;
    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read) || (from > 0 && !in.seek(from))) {
        error = in.error();
        return CopyOutcome::ReadFailed;
    }
    const std::size_t capacity = std::max<std::size_t>(chunkSize, 1);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::string converted;
    bool crPending = false;
    while (std::size_t got = in.read(buffer.get(), capacity)) {
        if (stop.stop_requested())
            return CopyOutcome::Stopped;
        read += got;
        if (counter != nullptr)
            counter->add(buffer.get(), got);
        // Written as it is when nothing in it changes, else converted whole and then written at
        // once: no write for every line.
        const char* written = buffer.get();
        std::size_t writtenSize = got;
        if (crPending || lineEnd != "\n" || std::memchr(buffer.get(), '\r', got) != nullptr) {
            converted.clear();
            convertChunk(buffer.get(), got, lineEnd, crPending, converted);
            written = converted.data();
            writtenSize = converted.size();
        }
        if (!out.write(written, writtenSize)) {
            error = out.error();
            return CopyOutcome::WriteFailed;
        }
    }
    if (in.failed()) {
        error = in.error();
        return CopyOutcome::ReadFailed;
    }
    // A CR that ends the file ends its last line.
    if (crPending && lineEnd == "\n" && !out.write("\n", 1)) {
        error = out.error();
        return CopyOutcome::WriteFailed;
    }
    return CopyOutcome::Copied;
}

void LineEndConverter::add(const char* data, std::size_t size, std::string& converted) {
    convertChunk(data, size, lineEnd_, crPending_, converted);
}

void LineEndConverter::finish(std::string& converted) {
    if (crPending_ && lineEnd_ == "\n")
        converted += '\n';
    crPending_ = false;
}

bool LineEndsKept::add(const char* data, std::size_t size) {
    if (!kept_ || size == 0)
        return kept_;
    if (!crLf_) {
        // Only a CR would change.
        kept_ = std::memchr(data, '\r', size) == nullptr;
        return kept_;
    }
    // Every LF must follow a CR, and every CR come before an LF.
    std::size_t i = 0;
    if (crPending_) {
        if (data[0] != '\n')
            return kept_ = false;
        crPending_ = false;
        i = 1;
    }
    for (std::size_t cr = find(data, i, size, '\r'); cr < size;
         cr = find(data, cr + 2, size, '\r')) {
        if (find(data, i, cr, '\n') != cr)
            return kept_ = false;  // a lone LF before this CR
        if (cr + 1 == size) {
            crPending_ = true;
            return true;
        }
        if (data[cr + 1] != '\n')
            return kept_ = false;
        i = cr + 2;
    }
    kept_ = find(data, i, size, '\n') == size;
    return kept_;
}

void ConversionStart::add(const char* data, std::size_t size) {
    if (!found_) {
        bool crBefore = kept_.crPending();
        if (!kept_.add(data, size))
            found_ = crBefore ? at_ - 1 : at_;  // never between a CR and its LF
    }
    at_ += size;
}

std::optional<std::uint64_t> ConversionStart::atEnd() const {
    if (!found_ && !kept_.kept())
        return at_ - 1;  // the bytes end with a CR alone
    return found_;
}

}  // namespace vexlo::gcode
