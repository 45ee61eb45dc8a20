#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo::flashing {

/// @brief Espressif's flasher stub for the ESP32: the pieces to load into RAM and where to start.
struct FlasherStub {
    struct Segment {
        std::uint32_t address = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::uint32_t entry = 0;
    std::vector<Segment> segments;  ///< text, then data
};

/// @brief The stub cannot be had: missing file, unreadable JSON, bad base64, ...
class StubUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// @brief Where the stub file is: "stub/stub_flasher_32.json" in the program's resource folder
/// (the one the program was given at start, else the "resources" folder beside the running
/// program).
std::filesystem::path flasherStubFile();

/// @brief Reads a stub JSON file (entry, text and text_start, data and data_start, base64);
/// throws StubUnavailable with the reason.
FlasherStub loadFlasherStub(const std::filesystem::path& file);

/// @brief Decodes base64 text (padding optional, no line breaks); throws StubUnavailable.
std::vector<std::uint8_t> decodeBase64(const std::string& text);

}  // namespace vexlo::flashing
