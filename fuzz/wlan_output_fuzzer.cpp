// Output of the WLAN tools (netsh in English or Chinese, nmcli) and the board's reply holding its
// IP address.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wifi/local_wifi.h"
#include "wifi/wifi_checks.h"
#include "wifi/wlan_parsers.h"

using namespace vexlo::wifi;

namespace {

// Answers each run with the next of the given outputs.
class ScriptedRunner : public ProcessRunner {
  public:
    explicit ScriptedRunner(std::vector<ProcessOutput> outputs) : outputs_(std::move(outputs)) {}
    ProcessOutput run(const std::string&, const std::vector<std::string>& arguments) override {
        for (const std::string& argument : arguments)
            FUZZ_CHECK(argument.find('\0') == std::string::npos || runs_ > 0, "no NUL arguments");
        return runs_ < outputs_.size() ? outputs_[runs_++] : ProcessOutput{};
    }

  private:
    std::vector<ProcessOutput> outputs_;
    std::size_t runs_ = 0;
};

std::string escapeNmcli(const std::string& field) {
    std::string escaped;
    for (char c : field) {
        if (c == ':' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<ProcessOutput> outputs(3);
    for (ProcessOutput& output : outputs) {
        output.ran = input.ConsumeIntegralInRange(0, 15) != 0;
        output.exitCode = input.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0;
        output.lines = splitOutputLines(input.ConsumeRandomLengthString(4096));
    }

    // A network found has a name, and a key unless its profile says it is open.
    ScriptedRunner netsh(outputs);
    if (auto wifi = readLocalWifiFromNetsh(netsh)) {
        FUZZ_CHECK(!wifi->ssid.empty(), "netsh: a found network has a name");
        FUZZ_CHECK(!wifi->key.empty() || isNetshProfileOpen(outputs[1].lines),
                   "netsh: a network without a key is an open one");
    }
    ScriptedRunner nmcli(outputs);
    if (auto wifi = readLocalWifiFromNmcli(nmcli))
        FUZZ_CHECK(!wifi->ssid.empty(), "nmcli: a found network has a name");

    for (const std::string& line : outputs[0].lines) {
        const std::vector<std::string> fields = splitNmcliFields(line);
        std::string joined;
        for (std::size_t i = 0; i < fields.size(); ++i)
            joined += (i ? ":" : "") + escapeNmcli(fields[i]);
        FUZZ_CHECK(splitNmcliFields(joined) == fields, "nmcli fields escape and split back");
    }

    // The board's reply: what is taken as its address is a whole line and a valid address.
    const std::string received = input.ConsumeRemainingBytesAsString();
    if (auto address = findIpAddress(received)) {
        FUZZ_CHECK(validateIP(*address), "the address taken is valid");
        FUZZ_CHECK(received.find(*address + "\n") != std::string::npos ||
                       received.find(*address + "\r\n") != std::string::npos,
                   "the address taken is a finished line");
    }
    // A name or password that passes holds none of the characters the board would lose.
    for (const WifiTextKind kind : {WifiTextKind::Name, WifiTextKind::Password}) {
        if (checkWifiText(received, kind).problem == WifiTextProblem::None) {
            FUZZ_CHECK(received.find_first_of(" ?!~") == std::string::npos,
                       "a passing text holds no space or real-time command");
            FUZZ_CHECK(received.size() <= 63, "a passing text fits the board's setting");
        }
    }
    return 0;
}
