#include "gcode/line_writer.h"

#include <algorithm>
#include <cstring>

namespace vexlo::gcode {

LineWriter::LineWriter(ByteFile& file, std::size_t bufferSize)
    : file_(file), buffer_(std::max<std::size_t>(bufferSize, 16)) {}

bool LineWriter::append(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - used_) {
        if (!flush())
            return false;
        if (bytes.size() > buffer_.size())
            return file_.write(bytes.data(), bytes.size());
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

bool LineWriter::writeLine(std::string_view text, bool withEnd) {
    if (file_.failed())
        return false;
    std::size_t whole = text.size() + (withEnd ? kLineEnd.size() : 0);
    if (whole <= buffer_.size() - used_) {
        // The usual case: both fit.
        char* at = buffer_.data() + used_;
        std::memcpy(at, text.data(), text.size());
        if (withEnd)
            std::memcpy(at + text.size(), kLineEnd.data(), kLineEnd.size());
        used_ += whole;
        return true;
    }
    if (!append(text))
        return false;
    return !withEnd || append(kLineEnd);
}

bool LineWriter::flush() {
    if (used_ == 0)
        return !file_.failed();
    bool ok = file_.write(buffer_.data(), used_);
    used_ = 0;
    return ok;
}

}  // namespace vexlo::gcode
