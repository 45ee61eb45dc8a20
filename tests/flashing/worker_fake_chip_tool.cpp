// Stand-in for the chip tool engine until it is built here; the port name picks the outcome.
#include <algorithm>

#include "app/output_sink.h"
#include "flashing/chip_tool.h"

namespace vexlo::flashing {
namespace {

void act(const std::vector<std::string>& arguments, std::optional<int> lane) {
    auto it = std::find(arguments.begin(), arguments.end(), "--port");
    std::string port = it != arguments.end() && it + 1 != arguments.end() ? *(it + 1) : "";
    std::string tag = lane ? "Panel-" + std::to_string(*lane) : "";
    if (port == "fake-missing") {
        throw SerialPortFailure("could not open port " + port, 2, "No such file or directory");
    }
    if (port == "fake-fatal")
        throw FatalError("Failed to connect to ESP32");
    app::writeStdout(tag + "MAC: 24:0a:c4:12:34:56\n");
    app::writeStdout(tag + "Writing at 0x00000000... (100 %)\n");
}

}  // namespace

void runFlashTool(const std::vector<std::string>& arguments, int lane) {
    act(arguments, lane);
}
void runEfuseTool(const std::vector<std::string>& arguments, std::optional<int> lane) {
    act(arguments, lane);
}

}  // namespace vexlo::flashing
