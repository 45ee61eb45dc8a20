// Files of the user's that the program reads back and adds to, whatever they hold:
// - the remembered choices: storing one choice reads back as stored and changes no other;
// - the production log: a row appended to any file at the log's place is a line of its own,
//   and a file with other columns is moved aside byte for byte, never mixed with new rows.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/remembered_choices.h"
#include "flashing/production_log.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

std::string wholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every key the choices file names, as the program reads it back.
std::map<std::string, std::optional<std::string>> readKeys(const app::RememberedChoices& choices,
                                                           const std::string& text) {
    std::map<std::string, std::optional<std::string>> keys;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (const std::size_t equals = line.find('='); equals != std::string::npos && equals > 0)
            keys[line.substr(0, equals)] = choices.get(line.substr(0, equals));
        at = end + 1;
    }
    return keys;
}

void checkChoices(const fs::path& folder, const std::string& text) {
    const fs::path file = folder / "choices.txt";
    fs::remove(file);
    writeWhole(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const app::RememberedChoices choices(folder, folder / "user");
    const auto before = readKeys(choices, text);
    (void)choices.flag("flash.keep", true);
    const std::string value = "921600";
    FUZZ_CHECK(choices.set("flash.baud", value), "a choice is stored");
    FUZZ_CHECK(choices.get("flash.baud") == value, "and read back as stored");
    for (const auto& [key, was] : before) {
        if (key != "flash.baud")
            FUZZ_CHECK(choices.get(key) == was, "storing a choice changes no other");
    }
}

void checkProductionLog(const fs::path& folder, const std::string& text) {
    const fs::path file = folder / "production-log.csv";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("production-log"))
            fs::remove(entry.path());
    }
    writeWhole(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    flashing::ProductionLog log(file);
    flashing::ProductionLogEntry entry;
    entry.lane = 1;
    entry.port = "/dev/ttyUSB0";
    entry.result = flashing::board_result::kPassed;
    const flashing::LogWrite written = log.append(entry);
    FUZZ_CHECK(!written.error, "a writable log takes the row");
    const std::string row = flashing::productionLogLine(entry);
    const std::string now = wholeFile(file);
    FUZZ_CHECK(now.ends_with(row), "the row is at the end");
    FUZZ_CHECK(now.size() == row.size() || now[now.size() - row.size() - 1] == '\n',
               "the row is a line of its own");
    const std::string header = flashing::productionLogHeader();
    FUZZ_CHECK(now.starts_with(header), "the log has its columns");
    if (written.olderLogMovedTo) {
        FUZZ_CHECK(wholeFile(*written.olderLogMovedTo) == text, "the older log is kept whole");
        FUZZ_CHECK(now == header + row, "nothing of it mixed into the new log");
    } else {
        FUZZ_CHECK(text.empty() || now.starts_with(text), "the log keeps its rows");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = scratchFolder();
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkChoices(folder, text);
    checkProductionLog(folder, text);
    return 0;
}
