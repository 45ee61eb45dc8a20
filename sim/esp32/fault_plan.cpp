#include "fault_plan.h"

#include <cstdlib>
#include <stdexcept>

namespace vexlo::sim {

namespace {

double rate(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1))
        throw std::runtime_error(option + ": a chance from 0 to 1");
    return value;
}

std::uint64_t whole(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        throw std::runtime_error(option + ": not a number: " + text);
    return value;
}

}  // namespace

bool isFaultOption(const std::string& option) {
    return option == "--fault-seed" || option == "--corrupt-rate" || option == "--drop-rate" ||
           option == "--vanish-after-responses" || option == "--slow";
}

bool parseFaultOption(const std::string& option, const std::string& value, FaultRates& rates) {
    if (option == "--fault-seed") {
        rates.seed = whole(option, value);
    } else if (option == "--corrupt-rate") {
        rates.corruptRate = rate(option, value);
    } else if (option == "--drop-rate") {
        rates.dropRate = rate(option, value);
    } else if (option == "--vanish-after-responses") {
        rates.vanishAfterResponses = static_cast<unsigned>(whole(option, value));
    } else if (option == "--slow") {
        char* end = nullptr;
        rates.slowFactor = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(rates.slowFactor >= 1 && rates.slowFactor <= 100))
            throw std::runtime_error("--slow: a factor from 1 to 100");
    } else {
        return false;
    }
    return true;
}

const char* faultUsage() {
    return "seeded random faults (the same seed replays the same faults):\n"
           "  --fault-seed N        seed of the faults below (default 0)\n"
           "  --corrupt-rate P      a response frame has a byte flipped, with chance P\n"
           "  --drop-rate P         a response frame loses a few bytes, with chance P\n"
           "  --vanish-after-responses N  vanish instead of sending response N+1\n"
           "  --slow F              the chip takes F times as long for flash work (with pacing)\n";
}

bool FaultPlan::disturb(std::vector<std::uint8_t>& frame) {
    if (rates_.vanishAfterResponses && responses_ >= *rates_.vanishAfterResponses)
        return false;
    ++responses_;
    if (frame.empty())
        return true;
    std::uniform_int_distribution<std::size_t> at(0, frame.size() - 1);
    if (chance(rates_.corruptRate))
        frame[at(random_)] ^= static_cast<std::uint8_t>(1u << (random_() % 8));
    if (chance(rates_.dropRate)) {
        const std::size_t from = at(random_);
        const std::size_t count = std::min<std::size_t>(1 + random_() % 4, frame.size() - from);
        frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(from),
                    frame.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    return true;
}

}  // namespace vexlo::sim
