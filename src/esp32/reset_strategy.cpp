#include "esp32/reset_strategy.h"

namespace vexlo::flashing {

namespace {

using namespace std::chrono_literals;
using Lines = LineStep::Lines;

constexpr auto kInReset = 100ms;
constexpr auto kShortHold = 50ms;
constexpr auto kLongHold = 550ms;

// Both lines change in one call, so the adapter never passes through a state between them.
ResetStrategy together(std::string_view name, std::chrono::milliseconds hold) {
    return {name,
            {
                {Lines::Both, false, false, 0ms},
                {Lines::Both, true, true, 0ms},
                {Lines::Both, false, true, kInReset},  // EN low, IO0 high: the chip in reset
                {Lines::Both, true, false, hold},      // EN released with IO0 low
                {Lines::Both, false, false, 0ms},      // IO0 released
            }};
}

// The classic order: one line per call. Between the calls both lines are on for a moment,
// which releases EN with IO0 high: enough for a board with a small EN capacitor to start its
// firmware when the calls are far apart.
ResetStrategy oneByOne(std::string_view name, std::chrono::milliseconds hold) {
    return {name,
            {
                {Lines::DtrOnly, false, false, 0ms},
                {Lines::RtsOnly, false, true, kInReset},
                {Lines::DtrOnly, true, true, 0ms},
                {Lines::RtsOnly, true, false, hold},
                {Lines::DtrOnly, false, false, 0ms},
            }};
}

}  // namespace

const std::vector<ResetStrategy>& bootloaderResets() {
    static const std::vector<ResetStrategy> resets = {
        together("lines together, 50 ms", kShortHold),
        oneByOne("lines one by one, 550 ms", kLongHold),
        oneByOne("lines one by one, 50 ms", kShortHold),
        together("lines together, 550 ms", kLongHold),
    };
    return resets;
}

const ResetStrategy& hardResetStrategy() {
    static const ResetStrategy reset = {"hard reset",
                                        {
                                            {Lines::Both, false, true, kInReset},
                                            {Lines::Both, false, false, 0ms},
                                        }};
    return reset;
}

bool runReset(vexlo::serial::SerialPort& port, const ResetStrategy& strategy,
              const ResetWait& wait) {
    for (const LineStep& step : strategy.steps) {
        bool lines = false;
        switch (step.lines) {
            case Lines::Both:
                lines = port.setModemLines(step.dtr, step.rts);
                break;
            case Lines::DtrOnly:
                lines = port.setDtr(step.dtr);
                break;
            case Lines::RtsOnly:
                lines = port.setRts(step.rts);
                break;
        }
        if (!lines)
            return false;  // a pseudo-terminal: nothing to reset with
        if (step.hold.count() > 0)
            wait(step.hold);
    }
    return true;
}

}  // namespace vexlo::flashing
