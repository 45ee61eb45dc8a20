// What a user asks write_flash to write, read by the ESP image format: any bytes, placed at
// 0x0, at the bootloader's 0x1000 and at the partition table's 0x8000, give a finding of one
// line; bytes found sound keep a sound bootloader after the flash settings are written into it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/output_sink.h"
#include "esp32/boot_header_settings.h"
#include "esp32/boot_image_check.h"
#include "esp32/esp_image_format.h"
#include "fuzz_check.h"

using namespace vexlo::flashing;

namespace {

class SilentSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        vexlo::app::installOutputSink(std::make_shared<SilentSink>());
        return true;
    }();
    (void)silenced;
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const std::uint32_t address : {0x0u, 0x1000u, 0x8000u}) {
        const std::vector<PlacedImageFile> files = {{"fuzz.bin", {ImageSegment{address, bytes}}}};
        const BootImageFinding finding = checkBootImage(files);
        FUZZ_CHECK(finding.text.find('\n') == std::string::npos, "a finding is one line");
        FUZZ_CHECK((finding.kind == BootImageFinding::Kind::Sound) == finding.text.empty(),
                   "every finding but a sound image says why");
        if (finding.kind != BootImageFinding::Kind::Sound || address > 0x1000)
            continue;
        std::vector<ImageSegment> segments = {{address, bytes}};
        applyBootHeaderSettings(segments, {"qio", "16MB", "20m"}, ToolOutput(0));
        FUZZ_CHECK(segments[0].data.size() == bytes.size(), "the settings change no length");
        const std::size_t boot = 0x1000 - address;
        if (segments[0].data.size() > boot) {
            const auto image = esp_image::readImage(
                std::span<const std::uint8_t>(segments[0].data).subspan(boot));
            FUZZ_CHECK(!image || image->defect == esp_image::ImageDefect::None,
                       "a sound bootloader stays sound");
        }
    }
    return 0;
}
