#include "esp32/flasher_stub.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "app/app_paths.h"
#include "esp32/program_location.h"

namespace vexlo::flashing {

namespace fs = std::filesystem;

namespace {

const fs::path kStubInResources = fs::path("stub") / "stub_flasher_32.json";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::uint32_t addressField(const nlohmann::json& stub, const char* key) {
    const auto found = stub.find(key);
    if (found == stub.end() || !found->is_number_unsigned() || *found > 0xFFFFFFFFu)
        throw StubUnavailable(std::string("its \"") + key + "\" is missing or not an address");
    return found->get<std::uint32_t>();
}

FlasherStub::Segment segmentField(const nlohmann::json& stub, const char* bytesKey,
                                  const char* addressKey) {
    const auto found = stub.find(bytesKey);
    if (found == stub.end() || !found->is_string())
        throw StubUnavailable(std::string("its \"") + bytesKey + "\" is missing");
    FlasherStub::Segment segment;
    segment.address = addressField(stub, addressKey);
    segment.bytes = decodeBase64(found->get<std::string>());
    if (segment.bytes.empty())
        throw StubUnavailable(std::string("its \"") + bytesKey + "\" is empty");
    return segment;
}

}  // namespace

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padding > 0)
            throw StubUnavailable("it holds a character that is not base64");
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    if (padding > 2 || bits >= 6)
        throw StubUnavailable("its base64 text is cut short");
    return bytes;
}

fs::path flasherStubFile() {
    std::error_code error;
    const fs::path& given = vexlo::app::appPaths().resourceBasePath;
    if (!given.empty() && fs::is_regular_file(given / kStubInResources, error))
        return given / kStubInResources;
    const fs::path program = runningProgramFile();
    if (!program.empty())
        return vexlo::app::resourceFolderBeside(program) / kStubInResources;
    return given / kStubInResources;
}

FlasherStub loadFlasherStub(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw StubUnavailable("cannot read " + vexlo::app::pathToUtf8(file));
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json stub = nlohmann::json::parse(text.str(), nullptr, false);
    if (stub.is_discarded() || !stub.is_object())
        throw StubUnavailable(vexlo::app::pathToUtf8(file) + " is not a stub JSON file");
    FlasherStub result;
    try {
        result.entry = addressField(stub, "entry");
        result.segments.push_back(segmentField(stub, "text", "text_start"));
        if (stub.contains("data"))
            result.segments.push_back(segmentField(stub, "data", "data_start"));
    } catch (const StubUnavailable& problem) {
        throw StubUnavailable(vexlo::app::pathToUtf8(file) + ": " + problem.what());
    }
    return result;
}

}  // namespace vexlo::flashing
