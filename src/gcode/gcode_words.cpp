#include "gcode/gcode_words.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEXLO_GCODE_WORDS_SSE2 1
#endif

namespace vexlo::gcode {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What a character means to the reader. The letters whose words carry no value for the bounds
// (F, S, N, M, ...) count as Other: the digits of their numbers hold no letter that matters, so
// reading on character by character treats the rest of the line alike.
enum class CharClass : std::uint8_t { X, Y, Z, I, J, K, R, G, Other, LineComment, Comment };

// The classes X to R are the Letters of the same order.
Letter letterOf(CharClass kind) {
    return static_cast<Letter>(kind);
}

constexpr std::array<CharClass, 256> makeCharClasses() {
    std::array<CharClass, 256> classes{};
    classes.fill(CharClass::Other);
    const char letters[] = "xyzijkrg";
    for (int i = 0; i < 8; ++i) {
        classes[static_cast<unsigned char>(letters[i])] = static_cast<CharClass>(i);
        classes[static_cast<unsigned char>(letters[i] - 'a' + 'A')] = static_cast<CharClass>(i);
    }
    classes[static_cast<unsigned char>(';')] = CharClass::LineComment;
    classes[static_cast<unsigned char>('(')] = CharClass::Comment;
    return classes;
}

constexpr std::array<CharClass, 256> kCharClasses = makeCharClasses();

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the run of digits at p into mantissa (mantissa * 10^count + digits; it wraps past 19
// digits, which the caller tells by the count), moves p past them and answers their count.
int takeDigits(const char*& p, const char* end, std::uint64_t& mantissa) {
    const char* start = p;
    while (p < end && isDigit(*p))
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    return static_cast<int>(p - start);
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Nonzero in every byte of the eight that is no digit: a digit has the high nibble 3 and keeps
// it when 6 is added.
inline std::uint64_t notDigitBytes(std::uint64_t bytes) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
    return ((bytes & kHigh) | (((bytes + 0x0606060606060606) & kHigh) >> 4)) ^ 0x3333333333333333;
}

// The value of the count (1 to 8) digits in the low bytes, the first one lowest.
inline std::uint64_t digitsValue(std::uint64_t bytes, int count) {
    std::uint64_t v = (bytes & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count));
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// takeDigits, for a run of fewer than eight digits with eight bytes to read: found and summed
// without a branch per digit.
inline int takeDigitsQuickly(const char*& p, const char* end, std::uint64_t& mantissa) {
    if constexpr (std::endian::native == std::endian::little) {
        if (end - p >= 8) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, p, 8);
            std::uint64_t notDigit = notDigitBytes(bytes);
            if (notDigit != 0) {
                int count = std::countr_zero(notDigit) / 8;
                if (count > 0) {
                    mantissa = mantissa * kPowersOfTen[count] + digitsValue(bytes, count);
                    p += count;
                }
                return count;
            }
        }
    }
    return takeDigits(p, end, mantissa);
}

// The eight bytes at p of a line [begin, end), the ones past its end read as zero; false when
// the line is too short to read eight bytes around p.
inline bool eightBytesAt(const char* begin, const char* p, const char* end, std::uint64_t& bytes) {
    if (end - p >= 8) {
        std::memcpy(&bytes, p, 8);
        return true;
    }
    if (end - begin < 8)
        return false;
    if (p == end) {
        bytes = 0;
        return true;
    }
    std::memcpy(&bytes, end - 8, 8);
    bytes >>= 8 * (8 - (end - p));
    return true;
}

// The usual short number, [-] digits [. digits] of at most seven characters after the sign and
// no exponent, read from one load of eight bytes at p; false, with p unmoved, for any other.
inline bool takeShortNumber(const char* begin, const char*& p, const char* end,
                            std::uint64_t& mantissa, int& fraction, bool& negative) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        const char* q = p;
        negative = q < end && *q == '-';
        if (negative)
            ++q;
        std::uint64_t bytes = 0;
        if (!eightBytesAt(begin, q, end, bytes))
            return false;
        std::uint64_t notDigit = notDigitBytes(bytes);
        if (notDigit == 0)
            return false;
        int whole = std::countr_zero(notDigit) / 8;
        int after = whole;  // where the number ends
        fraction = 0;
        std::uint64_t digits = bytes;
        if (((bytes >> (8 * whole)) & 0xFF) == '.') {
            if (whole == 7)
                return false;
            std::uint64_t beyond = notDigit & (~std::uint64_t{0} << (8 * (whole + 1)));
            if (beyond == 0)
                return false;
            after = std::countr_zero(beyond) / 8;
            fraction = after - whole - 1;
            // The fraction's digits moved down over the point.
            std::uint64_t wholeBytes = (std::uint64_t{1} << (8 * whole)) - 1;
            digits = (bytes & wholeBytes) | ((bytes >> 8) & ~wholeBytes);
        }
        int count = whole + fraction;
        if (count == 0 || ((bytes >> (8 * after)) & 0xDF) == 'E')
            return false;
        mantissa = digitsValue(digits, count);
        p = q + after;
        return true;
    }
}

// Where a decimal number stands in a line, and its digits.
struct NumberText {
    // Every field is set by scanNumber.
    std::size_t begin, end;
    std::uint64_t mantissa;  // all digits as an integer, while there are at most 19
    int digits;
    int fractionDigits;
    bool negative;
    bool hasExponent;
};

// A decimal number at pos ([+-] digits [. digits] [e [+-] digits], at least one digit), after
// blanks; false when there is none.
inline bool scanNumber(std::string_view text, std::size_t pos, NumberText& number) {
    const char* const base = text.data();
    const char* p = base + pos;
    const char* const end = base + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    number.begin = static_cast<std::size_t>(p - base);
    number.negative = false;
    number.hasExponent = false;
    number.fractionDigits = 0;
    if (p < end && (*p == '+' || *p == '-'))
        number.negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int digits = takeDigits(p, end, mantissa);
    if (p < end && *p == '.') {
        ++p;
        number.fractionDigits = takeDigits(p, end, mantissa);
        digits += number.fractionDigits;
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q))
                ++q;
            p = q;
            number.hasExponent = true;
        }
    }
    number.mantissa = mantissa;  // meaningful only when digits <= 19
    number.digits = digits;
    number.end = static_cast<std::size_t>(p - base);
    return true;
}

// The number's value, the double nearest to it (as from_chars reads it); false beyond the range
// of a double.
inline bool numberValue(std::string_view text, const NumberText& number, double& value) {
    // Digits that make an integer of at most 53 bits, and at most 22 decimals: the quotient of
    // two exact doubles, which the division rounds correctly.
    constexpr std::uint64_t kExactIntegers = std::uint64_t{1} << 53;
    if (!number.hasExponent && number.digits <= 19 && number.mantissa <= kExactIntegers &&
        number.fractionDigits <= 22) {
        value = static_cast<double>(number.mantissa) / kExactPowersOfTen[number.fractionDigits];
        if (number.negative)
            value = -value;
        return true;
    }
    const char* first = text.data() + number.begin;
    if (*first == '+')
        ++first;
    auto [last, error] = std::from_chars(first, text.data() + number.end, value);
    return error == std::errc() && last == text.data() + number.end;
}

// A G code as ten times its number (G38.2 -> 382; G2, G02 and G2.0 -> 20), or -1.
long gCode(std::string_view line, const NumberText& number) {
    if (number.negative || number.hasExponent)
        return -1;
    if (number.digits <= 6) {
        if (number.fractionDigits == 0)
            return static_cast<long>(number.mantissa * 10);
        std::uint64_t scale = 1;
        for (int i = 1; i < number.fractionDigits; ++i)
            scale *= 10;
        if (number.mantissa % scale != 0)
            return -1;
        return static_cast<long>(number.mantissa / scale);
    }
    double value = 0.0;
    if (!numberValue(line, number, value) || value > 1e6)
        return -1;
    return std::lround(value * 10.0);
}

void applyG(LineWords& words, long code) {
    switch (code) {
        case 20:
            words.motion = Motion::ClockwiseArc;
            words.rapid = false;
            break;
        case 30:
            words.motion = Motion::CounterClockwiseArc;
            words.rapid = false;
            break;
        case 0:
            words.motion = Motion::Linear;
            words.rapid = true;
            break;
        case 10:
        case 382:
        case 383:
        case 384:
        case 385:
        case 800:
            words.motion = Motion::Linear;
            words.rapid = false;
            break;
        case 170:
            words.plane = Plane::XY;
            break;
        case 180:
            words.plane = Plane::ZX;
            break;
        case 190:
            words.plane = Plane::YZ;
            break;
        case 900:
            words.distance = Distance::Absolute;
            break;
        case 910:
            words.distance = Distance::Relative;
            break;
        case 100:
        case 280:
        case 281:
        case 300:
        case 301:
        case 920:
            words.axesNotMotion = true;
            break;
        default:
            if (code >= 810 && code <= 890) {
                words.motion = Motion::Linear;
                words.rapid = false;
            }
            break;
    }
}

// Whether the last bytes of a line, from p on, hold nothing that matters to the reader; looked
// at (sixteen at once) only when they are few and the line is long enough, else false.
inline bool nothingOfInterestFrom(const char* begin, const char* p, const char* end) {
#ifdef VEXLO_GCODE_WORDS_SSE2
    if (end - p > 16 || end - begin < 16)
        return false;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    auto within = [&](char first, char last) {
        return _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8(static_cast<char>(first - 1))),
                             _mm_cmplt_epi8(lower, _mm_set1_epi8(static_cast<char>(last + 1))));
    };
    __m128i hits = _mm_or_si128(within('x', 'z'), within('i', 'k'));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(lower, _mm_set1_epi8('g')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(lower, _mm_set1_epi8('r')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('(')));
    // The bytes before p are no concern.
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)) >> (16 - (end - p));
    return mask == 0;
#else
    (void)begin;
    (void)p;
    (void)end;
    return false;
#endif
}

// Takes the interesting character at `at` (a letter that matters, ";" or "("); answers false when
// the rest of the line is comment, else where to read on.
bool takeWord(LineWords& words, std::string_view line, std::size_t at, std::size_t& next) {
    CharClass kind = kCharClasses[static_cast<unsigned char>(line[at])];
    next = at + 1;
    if (kind == CharClass::LineComment)
        return false;
    if (kind == CharClass::Comment) {
        std::size_t close = line.find(')', at + 1);
        if (close == std::string_view::npos)
            return false;
        next = close + 1;
        return true;
    }
    NumberText number;
    if (!scanNumber(line, at + 1, number))
        return true;
    next = number.end;
    if (kind == CharClass::G) {
        applyG(words, gCode(line, number));
        return true;
    }
    double value = 0.0;
    if (!words.has(letterOf(kind)) && numberValue(line, number, value))
        words.setFirst(letterOf(kind), value);
    return true;
}

}  // namespace

LineWords readLineWords(std::string_view line) {
    LineWords words;
    const char* const base = line.data();
    const char* const end = base + line.size();
    const char* p = base;
    while (p < end) {
        CharClass kind = kCharClasses[static_cast<unsigned char>(*p++)];
        if (kind == CharClass::Other)
            continue;  // digits, blanks and letters of no interest
        if (kind == CharClass::LineComment)
            break;
        if (kind == CharClass::Comment) {
            const void* close = std::memchr(p, ')', static_cast<std::size_t>(end - p));
            if (close == nullptr)
                break;
            p = static_cast<const char*>(close) + 1;
            continue;
        }

        if (kind == CharClass::G && p < end && isDigit(*p) &&
            (p + 1 == end || (!isDigit(p[1]) && p[1] != '.' && (p[1] | 0x20) != 'e'))) {
            // A one-digit G code (G0 to G3 start most lines), read without more ado.
            char digit = *p++;
            if (digit <= '1') {
                words.motion = Motion::Linear;  // G0, G1
                words.rapid = digit == '0';
            } else {
                applyG(words, (digit - '0') * 10);
            }
            continue;
        }

        // The usual number, [-]digits[.digits] right after the letter, read here at once;
        // anything else (blanks, "+", an exponent, many digits) by the general reader.
        std::uint64_t mantissa = 0;
        int fraction = 0;
        bool negative = false;
        if (!takeShortNumber(base, p, end, mantissa, fraction, negative)) {
            const char* q = p;
            negative = q < end && *q == '-';
            if (negative)
                ++q;
            mantissa = 0;
            long count = takeDigitsQuickly(q, end, mantissa);
            fraction = 0;
            if (q < end && *q == '.') {
                ++q;
                fraction = takeDigitsQuickly(q, end, mantissa);
                count += fraction;
            }
            if (count == 0 || count > 15 || (q < end && (*q == 'e' || *q == 'E'))) {
                std::size_t next = 0;
                if (!takeWord(words, line, static_cast<std::size_t>(p - 1 - base), next))
                    break;
                p = base + next;
                continue;
            }
            p = q;
        }
        if (kind == CharClass::G) {
            long code = -1;
            if (!negative) {
                if (fraction == 0) {
                    code = static_cast<long>(mantissa * 10);
                } else {
                    auto scale = static_cast<std::uint64_t>(kExactPowersOfTen[fraction - 1]);
                    if (mantissa % scale == 0)
                        code = static_cast<long>(mantissa / scale);
                }
            }
            applyG(words, code);
            continue;
        }
        if (!words.has(letterOf(kind))) {
            double value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
            words.setFirst(letterOf(kind), negative ? -value : value);
        }
        if (nothingOfInterestFrom(base, p, end))
            break;  // the usual end of a line, " F3000 S500", passed over at once
    }
    return words;
}

}  // namespace vexlo::gcode
