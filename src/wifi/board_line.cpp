#include "wifi/board_line.h"

namespace vexlo::wifi {

namespace {

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

BoardLineKind classifyBoardLine(std::string_view line) {
    line = trimmed(line);
    if (line == "ok")
        return BoardLineKind::Ok;
    if (line.starts_with("error:"))
        return BoardLineKind::Error;
    if (line.size() >= 2 && line.front() == '<' && line.back() == '>')
        return BoardLineKind::StatusReport;
    if (line.starts_with("Grbl "))
        return BoardLineKind::Banner;
    if ((line.size() >= 2 && line.front() == '[' && line.back() == ']') ||
        line.starts_with("ALARM:") ||
        (line.size() >= 3 && line[0] == '$' && isDigit(line[1]) &&
         line.find('=') != std::string_view::npos)) {
        return BoardLineKind::Feedback;
    }
    // The ROM prints both when the chip starts with its boot pin held low.
    if (line.find("waiting for download") != std::string_view::npos ||
        line.find("DOWNLOAD_BOOT") != std::string_view::npos) {
        return BoardLineKind::DownloadMode;
    }
    return BoardLineKind::Other;
}

bool isFirmwareLine(BoardLineKind kind) {
    return kind != BoardLineKind::DownloadMode && kind != BoardLineKind::Other;
}

std::vector<std::string> BoardLineSplitter::feed(std::string_view piece) {
    std::vector<std::string> lines;
    for (char c : piece) {
        if (c == '\r' || c == '\n') {
            if (!partial_.empty())
                lines.push_back(std::move(partial_));
            partial_.clear();
            continue;
        }
        if (partial_.size() == kMaxLine) {
            lines.push_back(std::move(partial_));
            partial_.clear();
        }
        partial_ += c;
    }
    return lines;
}

}  // namespace vexlo::wifi
