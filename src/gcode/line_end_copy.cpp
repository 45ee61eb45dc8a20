#include "gcode/line_end_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vexlo::gcode {

namespace {

std::size_t find(const char* data, std::size_t from, std::size_t to, char wanted) {
    if (from >= to)
        return to;
    const void* hit = std::memchr(data + from, wanted, to - from);
    return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
}

// Converts one chunk; crPending tells that the previous chunk ended with a CR (whose line end
// has been written unless an LF follows it).
bool convertChunk(const char* data, std::size_t size, std::string_view lineEnd, bool& crPending,
                  ByteFile& out) {
    std::size_t span = 0;  // start of the bytes not written yet
    if (lineEnd == "\n") {
        // Only CRs need changing: a CR LF loses its CR, a lone CR becomes an LF.
        if (crPending) {
            crPending = false;
            if (size > 0 && data[0] != '\n' && !out.write("\n", 1))
                return false;
        }
        for (std::size_t cr = find(data, 0, size, '\r'); cr < size;
             cr = find(data, cr + 1, size, '\r')) {
            if (!out.write(data + span, cr - span))
                return false;
            span = cr + 1;
            if (cr + 1 == size) {
                crPending = true;  // what follows decides
            } else if (data[cr + 1] != '\n' && !out.write("\n", 1)) {
                return false;
            }
        }
    } else {
        // CR LF stays; a lone LF or CR becomes CR LF.
        std::size_t i = 0;
        if (crPending) {
            crPending = false;
            if (size > 0 && data[0] == '\n') {
                i = span = 1;  // the CR LF was split across chunks and has been written whole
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
            if (!out.write(data + span, i - span) || !out.write(lineEnd.data(), lineEnd.size()))
                return false;
            span = i + 1;
            if (c == '\r' && i + 1 == size)
                crPending = true;
        }
    }
    return out.write(data + span, size - span);
}

}  // namespace

CopyOutcome copyWithLineEnds(const std::filesystem::path& source, ByteFile& out,
                             std::string_view lineEnd, std::stop_token stop, std::string& error,
                             std::size_t chunkSize, LineCounter* counter, std::uint64_t from) {
    ByteFile in;
    if (!in.open(source, ByteFile::Mode::Read) || (from > 0 && !in.seek(from))) {
        error = in.error();
        return CopyOutcome::ReadFailed;
    }
    const std::size_t capacity = std::max<std::size_t>(chunkSize, 1);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    bool crPending = false;
    while (std::size_t got = in.read(buffer.get(), capacity)) {
        if (stop.stop_requested())
            return CopyOutcome::Stopped;
        if (counter != nullptr)
            counter->add(buffer.get(), got);
        if (!convertChunk(buffer.get(), got, lineEnd, crPending, out)) {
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

}  // namespace vexlo::gcode
