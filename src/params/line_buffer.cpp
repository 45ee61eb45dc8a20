#include "params/line_buffer.h"

namespace vexlo::params {

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (i > start)
            lines.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> LineBuffer::takeLines() {
    std::size_t lastEnd = pending_.find_last_of("\r\n");
    if (lastEnd == std::string::npos)
        return {};
    std::vector<std::string> lines = splitLines(std::string_view(pending_).substr(0, lastEnd));
    pending_.erase(0, lastEnd + 1);
    return lines;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace vexlo::params
