// The resets into the loader and into the firmware, run by the engine's own reset code through
// the serial port interface, against a model of the hardware: the adapter's driver (how line
// calls reach the adapter, and when) and the board's auto-reset circuit (two transistors, EN
// rising through its RC, IO0 sampled as EN crosses its threshold).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "esp32/reset_strategy.h"
#include "serial/serial_port.h"
#include "serial/windows_modem_lines.h"

namespace {

using namespace std::chrono_literals;
using vexlo::flashing::bootloaderResets;
using vexlo::flashing::hardResetStrategy;
using vexlo::flashing::ResetStrategy;
using vexlo::flashing::runReset;
using vexlo::serial::LineCall;
using vexlo::serial::WindowsModemLines;

enum class Boot { NoReset, Download, Firmware };

const char* bootName(Boot boot) {
    switch (boot) {
        case Boot::NoReset:
            return "no reset";
        case Boot::Download:
            return "download mode";
        case Boot::Firmware:
            return "its firmware";
    }
    return "?";
}

/// The board: the lines the adapter drives, over time (milliseconds on the model's clock). EN is
/// pulled low only while RTS is on and DTR off, IO0 only while DTR is on and RTS off. Released,
/// EN rises through its RC and crosses the chip's threshold `enRiseMs` later, unless pulled low
/// again first; the chip then boots, in download mode when IO0 is low at that moment.
class AutoResetBoard {
  public:
    explicit AutoResetBoard(double enRiseMs) : enRiseMs_(enRiseMs) {}

    void adapterLines(double at, bool dtr, bool rts) { history_.push_back({at, dtr, rts}); }

    /// How the chip booted last, looking at the lines up to `until`.
    Boot lastBoot(double until) const {
        Boot boot = Boot::NoReset;
        for (std::size_t i = 0; i < history_.size(); ++i) {
            if (!enLow(history_[i]) || (i + 1 < history_.size() && enLow(history_[i + 1])))
                continue;
            // EN released at the next change: find when it crosses, if it stays released.
            if (i + 1 >= history_.size())
                continue;  // still held in reset
            const double crossing = history_[i + 1].at + enRiseMs_;
            if (crossing > until)
                continue;
            bool pulledLowAgain = false;
            const State* atCrossing = &history_[i + 1];
            for (std::size_t j = i + 1; j < history_.size() && history_[j].at <= crossing; ++j) {
                if (enLow(history_[j]))
                    pulledLowAgain = true;
                atCrossing = &history_[j];
            }
            if (!pulledLowAgain)
                boot = io0Low(*atCrossing) ? Boot::Download : Boot::Firmware;
        }
        return boot;
    }

  private:
    struct State {
        double at;
        bool dtr, rts;
    };
    static bool enLow(const State& s) { return s.rts && !s.dtr; }
    static bool io0Low(const State& s) { return s.dtr && !s.rts; }

    double enRiseMs_;
    std::vector<State> history_;
};

/// The host side: the port the engine calls, the driver and the adapter it drives. Every call
/// takes `callMs` of the model's clock; the engine's waits advance it too.
class ModelPort : public vexlo::serial::SerialPort {
  public:
    ModelPort(AutoResetBoard& board, double callMs) : board_(board), callMs_(callMs) {
        adapter(true, true);  // opened: both asserted, both high on the board
    }
    double now() const { return now_; }
    void wait(std::chrono::milliseconds span) { now_ += static_cast<double>(span.count()); }

    void open(const std::string&, unsigned) override {}
    void close() override {}
    bool isOpen() const override { return true; }
    std::size_t bytesWaiting() override { return 0; }
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    std::size_t readFor(std::uint8_t*, std::size_t, std::chrono::milliseconds) override {
        return 0;
    }
    void write(const std::uint8_t*, std::size_t) override {}
    void setBaud(unsigned) override {}
    void discardInput() override {}

  protected:
    /// The adapter takes a new line state; the call took its time.
    void adapter(bool dtr, bool rts) {
        dtr_ = dtr;
        rts_ = rts;
        board_.adapterLines(now_, dtr, rts);
    }
    void callTime(double ms) { now_ += ms; }
    double callMs() const { return callMs_; }
    bool dtr_ = true, rts_ = true;

  private:
    AutoResetBoard& board_;
    double callMs_;
    double now_ = 0;
};

/// Linux and macOS with a driver that sends TIOCMSET as one request: both lines at once.
class OneRequestDriver : public ModelPort {
  public:
    using ModelPort::ModelPort;
    bool setModemLines(bool dtr, bool rts) override { return call(dtr, rts); }
    bool setDtr(bool on) override { return call(on, rts_); }
    bool setRts(bool on) override { return call(dtr_, on); }

  private:
    bool call(bool dtr, bool rts) {
        adapter(dtr, rts);
        callTime(callMs());
        return true;
    }
};

/// A driver that sends each line in a request of its own, even for TIOCMSET: DTR first, then
/// RTS a moment later.
class TwoRequestDriver : public ModelPort {
  public:
    TwoRequestDriver(AutoResetBoard& board, double callMs, double splitMs)
        : ModelPort(board, callMs), splitMs_(splitMs) {}
    bool setModemLines(bool dtr, bool rts) override {
        adapter(dtr, rts_);
        callTime(splitMs_);
        adapter(dtr, rts);
        callTime(callMs());
        return true;
    }
    bool setDtr(bool on) override {
        adapter(on, rts_);
        callTime(callMs());
        return true;
    }
    bool setRts(bool on) override {
        adapter(dtr_, on);
        callTime(callMs());
        return true;
    }

  private:
    double splitMs_;
};

/// Windows: the port's own order of line calls (WindowsModemLines), each call reaching a
/// driver: usbser.sys sends the line state only when DTR is set, so an RTS change waits for the
/// next DTR call; a vendor's driver sends each call as it comes.
class WindowsDriver : public ModelPort {
  public:
    WindowsDriver(AutoResetBoard& board, double callMs, bool usbser)
        : ModelPort(board, callMs), usbser_(usbser) {}
    bool setModemLines(bool dtr, bool rts) override { return lines_.setBoth(dtr, rts); }
    bool setDtr(bool on) override { return lines_.setDtr(on); }
    bool setRts(bool on) override { return lines_.setRts(on); }

  private:
    bool escapeCommFunction(LineCall call) {
        switch (call) {
            case LineCall::SetDtr:
            case LineCall::ClearDtr:
                adapter(call == LineCall::SetDtr, usbser_ ? heldRts_ : rts_);
                break;
            case LineCall::SetRts:
            case LineCall::ClearRts:
                heldRts_ = call == LineCall::SetRts;
                if (!usbser_)
                    adapter(dtr_, heldRts_);
                break;
        }
        callTime(callMs());
        return true;
    }

    bool usbser_;
    bool heldRts_ = true;
    WindowsModemLines lines_{[this](LineCall call) { return escapeCommFunction(call); }};
};

struct Adapter {
    const char* name;
    std::function<std::unique_ptr<ModelPort>(AutoResetBoard&)> make;
};

struct Board {
    const char* name;
    double enRiseMs;
};

// Calls 1-3 ms apart; a driver that splits TIOCMSET sends its two requests 1 ms apart.
const std::vector<Adapter> kAdapters = {
    {"Linux/macOS, TIOCMSET in one request, calls 3 ms apart",
     [](AutoResetBoard& b) { return std::make_unique<OneRequestDriver>(b, 3.0); }},
    {"Linux/macOS, each line its own request (1 ms apart), calls 3 ms apart",
     [](AutoResetBoard& b) { return std::make_unique<TwoRequestDriver>(b, 3.0, 1.0); }},
    {"Windows, usbser.sys (CH9102, CH343)",
     [](AutoResetBoard& b) { return std::make_unique<WindowsDriver>(b, 1.0, true); }},
    {"Windows, a vendor's driver (CP210x, FTDI, CH340)",
     [](AutoResetBoard& b) { return std::make_unique<WindowsDriver>(b, 1.0, false); }},
};

const std::vector<Board> kBoards = {
    {"small EN capacitor (2 ms)", 2.0},
    {"typical EN capacitor (20 ms)", 20.0},
    {"large EN capacitor (300 ms)", 300.0},
};

Boot afterReset(const Adapter& adapter, const Board& board, const ResetStrategy& reset) {
    AutoResetBoard circuit(board.enRiseMs);
    std::unique_ptr<ModelPort> port = adapter.make(circuit);
    EXPECT_TRUE(runReset(*port, reset, [&](std::chrono::milliseconds span) { port->wait(span); }));
    return circuit.lastBoot(port->now() + 1000.0);
}

// Every adapter with every board reaches download mode within two attempts (what a production
// probe makes; a write makes seven), and the hard reset starts the firmware.
TEST(AutoResetCircuit, EveryAdapterWithEveryBoardReachesTheLoaderAndTheFirmware) {
    const auto& resets = bootloaderResets();
    ASSERT_GE(resets.size(), 2u);
    for (const Adapter& adapter : kAdapters) {
        for (const Board& board : kBoards) {
            SCOPED_TRACE(std::string(adapter.name) + " / " + board.name);
            std::optional<std::size_t> firstDownload;
            for (std::size_t attempt = 0; attempt < 2 && !firstDownload; ++attempt) {
                if (afterReset(adapter, board, resets[attempt]) == Boot::Download)
                    firstDownload = attempt;
            }
            EXPECT_TRUE(firstDownload.has_value()) << "no download mode within two attempts";
            EXPECT_STREQ(bootName(afterReset(adapter, board, hardResetStrategy())),
                         bootName(Boot::Firmware));
        }
    }
}

// The model is no kinder than the hardware: a board that boots before the lines settle, or
// whose EN rises after IO0 is let go, starts its firmware.
TEST(AutoResetCircuit, TheWrongResetForTheBoardStartsTheFirmware) {
    const ResetStrategy* oneByOneShort = nullptr;
    const ResetStrategy* togetherShort = nullptr;
    for (const ResetStrategy& reset : bootloaderResets()) {
        if (reset.name == "lines one by one, 50 ms")
            oneByOneShort = &reset;
        if (reset.name == "lines together, 50 ms")
            togetherShort = &reset;
    }
    ASSERT_NE(oneByOneShort, nullptr);
    ASSERT_NE(togetherShort, nullptr);
    // Both lines on between two calls 3 ms apart: EN crosses with IO0 still high.
    EXPECT_STREQ(bootName(afterReset(kAdapters[0], kBoards[0], *oneByOneShort)),
                 bootName(Boot::Firmware));
    // IO0 let go after 50 ms, EN crossing at 300 ms.
    EXPECT_STREQ(bootName(afterReset(kAdapters[0], kBoards[2], *togetherShort)),
                 bootName(Boot::Firmware));
}

}  // namespace
