// Connecting when the port itself is in the way: an adapter that refuses a baud rate, and the
// adapter chip a port's description names for the advice to a board that started its firmware.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/output_sink.h"
#include "esp32/esp32_chip.h"
#include "esp32/loader_link.h"
#include "esp32/report_texts.h"
#include "esp32/tool_output.h"
#include "serial/port_description.h"
#include "serial/serial_port.h"

namespace vexlo::flashing {
namespace {

class CapturingSink : public vexlo::app::OutputSink {
  public:
    void write(std::string_view text) override { all += text; }
    std::string all;
};

/// A port with nothing behind it, whose adapter cannot run at `refused` baud.
class RefusingPort : public vexlo::serial::SerialPort {
  public:
    explicit RefusingPort(unsigned refused) : refused_(refused) {}
    void open(const std::string&, unsigned) override {}
    void close() override {}
    bool isOpen() const override { return true; }
    std::size_t bytesWaiting() override { return 0; }
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t readFor(std::uint8_t*, std::size_t, std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(timeout);  // nothing comes
        return 0;
    }
    void write(const std::uint8_t*, std::size_t) override { ++frames; }
    void setBaud(unsigned baud) override {
        if (baud == refused_)
            throw vexlo::serial::SerialError("setting the baud rate: Invalid argument", EINVAL,
                                             "Invalid argument");
    }
    bool setModemLines(bool, bool) override { return false; }
    bool setDtr(bool) override { return false; }
    bool setRts(bool) override { return false; }
    void discardInput() override {}

    int frames = 0;

  private:
    unsigned refused_;
};

// A rate the adapter refuses costs one try with a line; every attempt still runs, and the
// connect ends as one that reached no chip.
TEST(ConnectPortTrouble, ARefusedBaudIsOneFailedTryThenTheNext) {
    auto sink = std::make_shared<CapturingSink>();
    vexlo::app::installOutputSink(sink);
    RefusingPort port(921600);
    LoaderLink link(port, 115200);
    const ToolOutput output(std::nullopt);
    Esp32Chip chip(link, output);
    EXPECT_THROW(chip.connect(BeforeAction::NoReset, 2, false, {921600}), ConnectFailure);
    vexlo::app::installOutputSink(nullptr);
    EXPECT_EQ(port.frames, 10) << "five SYNCs at 115200 per attempt, two attempts";
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = sink->all.find("refused 921600 baud", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << sink->all;
}

TEST(ConnectPortTrouble, TheAdviceNamesTheAdapterChipThePortDescriptionNames) {
    const struct {
        const char* description;
        const char* chip;
    } cases[] = {
        {"USB-SERIAL CH340", "CH340"},
        {"USB-Enhanced-SERIAL CH9102", "CH9102"},
        {"USB-Enhanced-SERIAL CH343 (COM7)", "CH343"},
        {"Silicon Labs CP2102 USB to UART Bridge Controller", "CP210x"},
        {"FT232R USB UART", "FT232R"},
        {"USB Serial Device", ""},
        {"simulated ESP32", ""},
        {"", ""},
    };
    const ReportTexts texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(vexlo::serial::usbSerialChipNamedIn(c.description), c.chip);
        const std::string advice = firmwareStartedAdvice(texts, c.description);
        if (*c.chip == '\0') {
            EXPECT_EQ(advice, texts.firmwareStarted);
        } else {
            EXPECT_NE(advice.find(std::string("the ") + c.chip + " adapter or its driver"),
                      std::string::npos)
                << advice;
        }
    }
}

}  // namespace
}  // namespace vexlo::flashing
