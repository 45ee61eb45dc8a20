#include "gcode/line_reader.h"

#include <algorithm>
#include <cstring>

namespace vexlo::gcode {

namespace {

std::size_t findByte(const char* data, std::size_t from, std::size_t to, char wanted) {
    if (from >= to)
        return to;
    const void* hit = std::memchr(data + from, wanted, to - from);
    return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
}

}  // namespace

LineReader::LineReader(ByteFile& file, std::size_t chunkSize)
    : file_(file), buffer_(std::max<std::size_t>(chunkSize, 1)) {}

bool LineReader::refill() {
    pos_ = 0;
    end_ = 0;
    nextLf_ = 0;
    if (eof_)
        return false;
    end_ = file_.read(buffer_.data(), buffer_.size());
    if (end_ == 0) {
        eof_ = true;
        return false;
    }
    if (skipLf_) {
        skipLf_ = false;
        if (buffer_[0] == '\n')
            pos_ = 1;
    }
    nextLf_ = findByte(buffer_.data(), pos_, end_, '\n');
    return true;
}

bool LineReader::next(std::string_view& line, bool& hadEnd) {
    carry_.clear();
    bool carrying = false;
    while (true) {
        if (pos_ >= end_) {
            if (refill())
                continue;
            if (!carrying)
                return false;
            line = carry_;
            hadEnd = false;
            return true;
        }
        const char* data = buffer_.data();
        if (nextLf_ < pos_)
            nextLf_ = findByte(data, pos_, end_, '\n');
        std::size_t stop = findByte(data, pos_, nextLf_, '\r');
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

std::uint64_t LineReader::countRemaining() {
    std::uint64_t lines = 0;
    bool open = false;  // bytes seen since the last line end
    while (true) {
        if (pos_ >= end_) {
            if (refill())
                continue;
            break;
        }
        const char* data = buffer_.data();
        std::size_t size = end_ - pos_;
        const char* begin = data + pos_;
        lines += static_cast<std::uint64_t>(std::count(begin, begin + size, '\n'));
        // A CR ends a line of its own unless an LF follows it (that LF was counted).
        for (std::size_t cr = findByte(data, pos_, end_, '\r'); cr < end_;
             cr = findByte(data, cr + 1, end_, '\r')) {
            if (cr + 1 < end_) {
                if (data[cr + 1] != '\n')
                    ++lines;
            } else {
                ++lines;
                skipLf_ = true;  // refill() drops the LF of a CR LF split across chunks
            }
        }
        char last = data[end_ - 1];
        open = last != '\n' && last != '\r';
        pos_ = end_;
    }
    if (open)
        ++lines;
    return lines;
}

}  // namespace vexlo::gcode
