// Prints the serial port list as the port choices show it, one device name a line; with --long,
// each port's description too ("COM5 - USB-SERIAL CH340").
#include <cstdio>
#include <cstring>

#include "app/program_version.h"
#include "serial/port_description.h"
#include "serial/port_list.h"

int main(int argc, char** argv) {
    if (vexlo::app::printVersionIfAsked(argc, argv, "vexlo_ports"))
        return 0;
    const bool longForm = argc == 2 && std::strcmp(argv[1], "--long") == 0;
    if (argc > 2 || (argc == 2 && !longForm)) {
        std::fprintf(stderr, "usage: vexlo_ports [--long | --version]\n");
        return 2;
    }
    if (longForm) {
        for (const vexlo::serial::PortDetails& port : vexlo::serial::describedPortList())
            std::printf("%s\n", vexlo::serial::portSummary(port).c_str());
    } else {
        for (const std::string& port : vexlo::serial::serialPortList())
            std::printf("%s\n", port.c_str());
    }
    return 0;
}
