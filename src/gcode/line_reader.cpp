/*
 * Splits a byte stream into lines at CR LF, LF or a lone CR, and counts lines by the same rule.
 * The reader refills one buffer chunk by chunk and hands out views into it, copying text only when
 * a line spans chunks. A CR on the last byte of a chunk ends its line at once, and a flag makes
 * the next chunk drop an LF that completes the pair; the counter keeps a similar flag between its
 * pieces. Scans take 16 bytes at a time where SSE2 is available, and plain loops finish the rest.
 */
#include "gcode/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEXLO_LINE_READER_SSE2 1
#endif

namespace vexlo::gcode {

namespace {

// The first CR or LF in [from, to), or to.
std::size_t findLineEnd(const char* data, std::size_t from, std::size_t to) {
    std::size_t i = from;
#ifdef VEXLO_LINE_READER_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= to; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Bit n of the mask stands for byte n, so the lowest set bit is the first line end: for
        // "G1 X5" and an LF, bit 5 is set and i + 5 is returned.
        int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        if (hits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    for (; i < to; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    }
    return to;
}

// The LFs in [from, to) and the CRs not followed by an LF; a CR in the last place is left to the
// caller, who knows what follows it.
std::uint64_t countLineEnds(const char* data, std::size_t from, std::size_t to) {
    std::uint64_t count = 0;
    std::size_t i = from;
#ifdef VEXLO_LINE_READER_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    // Per-byte counters (a match is -1, subtracted), summed before they can overflow.
    __m128i counters = zero;
    int rounds = 0;
    auto sum = [&] {
        __m128i sums = _mm_sad_epu8(counters, zero);
        // The sums come as two 64-bit halves of eight bytes each; the unpack brings the upper half
        // down to where it can be read.
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        counters = zero;
        rounds = 0;
    };
    // 17 rather than 16, because the load of the following bytes reaches one byte further; the
    // last byte is thus left to the code below.
    for (; i + 17 <= to; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        __m128i lfs = _mm_cmpeq_epi8(bytes, lf);
        __m128i loneCrs =
            _mm_andnot_si128(_mm_cmpeq_epi8(following, lf), _mm_cmpeq_epi8(bytes, cr));
        counters = _mm_sub_epi8(counters, _mm_or_si128(lfs, loneCrs));
        // A byte counter can have reached 255 by now, and one more match would wrap it to 0.
        if (++rounds == 255)
            sum();
    }
    sum();
#endif
    // In "A CR LF B CR C LF" the first CR is passed over, its LF and the lone CR count here, and
    // the final LF below, giving 3.
    for (; i + 1 < to; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && data[i + 1] != '\n'))
            ++count;
    }
    if (i < to && data[i] == '\n')
        ++count;
    return count;
}

// The LFs in [from, to).
std::uint64_t countLfs(const char* data, std::size_t from, std::size_t to) {
    std::uint64_t count = 0;
    std::size_t i = from;
#ifdef VEXLO_LINE_READER_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= to) {
        // Per-byte counters (a match is -1, subtracted), summed before they can overflow.
        __m128i counters = zero;
        // At most 255 rounds, or 4080 bytes, per batch, so that no byte counter can wrap.
        for (int rounds = 0; rounds < 255 && i + 16 <= to; ++rounds, i += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lf));
        }
        __m128i sums = _mm_sad_epu8(counters, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < to; ++i)
        count += data[i] == '\n' ? 1 : 0;
    return count;
}

}  // namespace

// A chunk size of 0 becomes 1, since an empty read would be taken for the end of the input. The
// maximum is worked out twice because buffer_ is declared, and so initialised, before capacity_.
LineReader::LineReader(ByteFile& file, std::size_t chunkSize, std::uint64_t limit)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(chunkSize, 1))),
      capacity_(std::max<std::size_t>(chunkSize, 1)),
      left_(limit) {}

// Buffered bytes and a pending CR belong to the old position and are dropped, so an LF at the new
// position counts as a line end of its own. The observer stays.
void LineReader::restart(std::uint64_t limit) {
    pos_ = 0;
    end_ = 0;
    skipLf_ = false;
    eof_ = false;
    left_ = limit;
    carry_.clear();
}

// Overwrites the buffer, so it must run only once the bytes in it are used up or saved in carry_.
// A read that gives nothing sets eof_, which lasts until restart.
bool LineReader::refill() {
    pos_ = 0;
    end_ = 0;
    if (eof_)
        return false;
    end_ = file_.read(buffer_.get(),
                      static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, left_)));
    left_ -= end_;
    if (end_ == 0) {
        eof_ = true;
        return false;
    }
    // The observer sees the whole chunk, including an LF that is skipped next.
    if (observer_)
        observer_(buffer_.get(), end_);
    // When the chunk is that LF alone, pos_ equals end_ and the callers simply refill again.
    if (skipLf_) {
        skipLf_ = false;
        if (buffer_[0] == '\n')
            pos_ = 1;
    }
    return true;
}

bool LineReader::next(std::string_view& line, bool& hadEnd) {
    carry_.clear();
    bool carrying = false;
    while (true) {
        if (pos_ >= end_) {
            if (refill())
                continue;
            // Text carried over without a line end is the last line; with none there is no further
            // line.
            if (!carrying)
                return false;
            line = carry_;
            hadEnd = false;
            return true;
        }
        const char* data = buffer_.get();
        std::size_t stop = findLineEnd(data, pos_, end_);
        // With chunks of 4, "G1 X5" leaves "G1 X" in carry_, and the next chunk adds "5".
        if (stop == end_) {
            // No line end in this chunk: keep the piece and read on.
            carry_.append(data + pos_, end_ - pos_);
            carrying = true;
            pos_ = end_;
            continue;
        }
        std::size_t after = stop + 1;
        if (data[stop] == '\r') {
            if (after < end_) {
                if (data[after] == '\n')
                    ++after;
            } else {
                // Reading on to look for the LF would overwrite the buffer that the returned view
                // may point into, so the check waits for the next refill.
                skipLf_ = true;
            }
        }
        if (carrying) {
            carry_.append(data + pos_, stop - pos_);
            line = carry_;
        } else {
            line = std::string_view(data + pos_, stop - pos_);
        }
        hadEnd = true;
        pos_ = after;
        return true;
    }
}

void LineCounter::add(const char* data, std::size_t size) {
    if (size == 0)
        return;
    std::size_t from = 0;
    // The CR that ended the previous piece was counted then, so its LF must not count again.
    if (crPending_) {
        crPending_ = false;
        if (data[0] == '\n')
            from = 1;
    }
    if (std::memchr(data + from, '\r', size - from) == nullptr) {
        // The usual piece without a CR: its LFs alone, counted in fewer steps.
        ends_ += countLfs(data, from, size);
    } else {
        ends_ += countLineEnds(data, from, size);
    }
    char last = data[size - 1];
    // countLineEnds leaves out a CR in the last place, so it is counted here. For the pieces "a
    // CR" and "LF b", the first gives one end, the second none but an open line: 2 in total.
    if (last == '\r') {
        ++ends_;
        crPending_ = true;
    }
    open_ = last != '\n' && last != '\r';
}

std::uint64_t LineReader::countRemaining() {
    LineCounter counter;
    // Starts with what is left in the buffer. An LF belonging to a line already handed out is
    // dropped by refill, which the fresh counter could not know about.
    while (pos_ < end_ || refill()) {
        counter.add(buffer_.get() + pos_, end_ - pos_);
        pos_ = end_;
    }
    return counter.total();
}

}  // namespace vexlo::gcode
