#include "gcode/gcode_words.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace vexlo::gcode {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number at pos ([+-] digits [. digits] [e [+-] digits], at least one digit); on
// success value holds it and pos moves past it. Numbers beyond the range of a double are not read.
bool readNumber(std::string_view text, std::size_t& pos, double& value) {
    std::size_t p = pos;
    const std::size_t n = text.size();
    while (p < n && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    std::size_t start = p;
    if (p < n && (text[p] == '+' || text[p] == '-'))
        ++p;
    std::size_t digits = 0;
    while (p < n && isDigit(text[p]))
        ++p, ++digits;
    if (p < n && text[p] == '.') {
        ++p;
        while (p < n && isDigit(text[p]))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (p < n && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < n && isDigit(text[q])) {
            while (q < n && isDigit(text[q]))
                ++q;
            p = q;
        }
    }
    const char* first = text.data() + start;
    if (*first == '+')
        ++first;
    auto [last, error] = std::from_chars(first, text.data() + p, value);
    if (error != std::errc() || last != text.data() + p)
        return false;
    pos = p;
    return true;
}

void takeFirst(std::optional<double>& word, double value) {
    if (!word)
        word = value;
}

void applyG(LineWords& words, double number) {
    long code = std::lround(number * 10.0);  // G38.2 -> 382
    switch (code) {
        case 20:
            words.motion = Motion::ClockwiseArc;
            break;
        case 30:
            words.motion = Motion::CounterClockwiseArc;
            break;
        case 0:
        case 10:
        case 382:
        case 383:
        case 384:
        case 385:
        case 800:
            words.motion = Motion::Linear;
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
        case 100:
        case 280:
        case 281:
        case 300:
        case 301:
        case 920:
            words.axesNotMotion = true;
            break;
        default:
            if (code >= 810 && code <= 890)
                words.motion = Motion::Linear;
            break;
    }
}

}  // namespace

LineWords readLineWords(std::string_view line) {
    LineWords words;
    const std::size_t n = line.size();
    std::size_t p = 0;
    while (p < n) {
        char c = line[p];
        if (c == ';')
            break;
        if (c == '(') {
            std::size_t close = line.find(')', p + 1);
            if (close == std::string_view::npos)
                break;
            p = close + 1;
            continue;
        }
        ++p;
        if (!isLetter(c))
            continue;
        double value = 0.0;
        if (!readNumber(line, p, value))
            continue;
        switch (c | 0x20) {
            case 'x':
                takeFirst(words.x, value);
                break;
            case 'y':
                takeFirst(words.y, value);
                break;
            case 'z':
                takeFirst(words.z, value);
                break;
            case 'i':
                takeFirst(words.i, value);
                break;
            case 'j':
                takeFirst(words.j, value);
                break;
            case 'k':
                takeFirst(words.k, value);
                break;
            case 'r':
                takeFirst(words.r, value);
                break;
            case 'g':
                applyG(words, value);
                break;
            default:
                break;
        }
    }
    return words;
}

}  // namespace vexlo::gcode
