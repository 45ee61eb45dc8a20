#include "swap_control.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexlo::sim {

std::optional<SwapCommand> parseSwapCommand(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word.front() == '#')
        return std::nullopt;
    SwapCommand command;
    if (word == "out") {
        command.kind = SwapCommand::Kind::TakeOut;
        if (words >> word)
            throw std::runtime_error("\"out\" takes nothing after it: " + line);
        return command;
    }
    if (word != "in")
        throw std::runtime_error("not a control line (\"out\" or \"in ...\"): " + line);
    while (words >> word) {
        if (word.rfind("mac=", 0) == 0) {
            command.mac = word.substr(4);
        } else if (word == "fuses-burned") {
            command.fusesBurned = true;
        } else if (word == "keep-flash") {
            command.keepFlash = true;
        } else if (word == "efuse-write-protected") {
            command.efuseWriteProtected = true;
        } else if (word.rfind("stuck-efuse-bit=", 0) == 0) {
            const std::string bit = word.substr(16);
            if (bit.empty() || bit.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(bit) > 31) {
                throw std::runtime_error("stuck-efuse-bit= takes 0 to 31: " + line);
            }
            command.stuckEfuseBit = std::stoi(bit);
        } else {
            throw std::runtime_error("unknown word \"" + word + "\" in: " + line);
        }
    }
    return command;
}

SwapControl::SwapControl(std::string file) : file_(std::move(file)) {
    std::ofstream out(file_, std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create the control file " + file_);
}

std::vector<std::string> SwapControl::newLines() {
    std::vector<std::string> lines;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_)
        return lines;
    nextLook_ = now + std::chrono::milliseconds(20);
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0)
        return lines;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < offset_) {
        offset_ = 0;  // emptied or replaced: read it from its start
        partial_.clear();
    }
    if (size == offset_)
        return lines;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string added(size - offset_, '\0');
    in.read(added.data(), static_cast<std::streamsize>(added.size()));
    added.resize(static_cast<std::size_t>(in.gcount()));
    offset_ += added.size();
    partial_ += added;
    std::size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        lines.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines;
}

const char* swapUsage() {
    return "board swaps:\n"
           "  --control FILE        a control file (emptied at start); each whole line appended\n"
           "                        to it is carried out in order:\n"
           "                          out  the board is taken out: nothing answers, what is\n"
           "                               sent is lost\n"
           "                          in [mac=XX:..] [fuses-burned] [keep-flash]\n"
           "                             [efuse-write-protected] [stuck-efuse-bit=B]\n"
           "                               a new board is put in (the one in is taken out\n"
           "                               first): the next MAC (or the one given), fresh\n"
           "                               eFuses, an erased flash (unless keep-flash), the\n"
           "                               ROM loader at 115200 baud with its power-on text\n"
           "                        e.g. echo out >> FILE; sleep 1; echo in >> FILE\n"
           "  --empty               start with no board in (put one in through --control)\n";
}

}  // namespace vexlo::sim
