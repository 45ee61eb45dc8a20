// Prints the serial port list as the port choices show it, one device name a line.
#include <cstdio>

#include "serial/port_list.h"

int main() {
    for (const std::string& port : vexlo::serial::serialPortList())
        std::printf("%s\n", port.c_str());
    return 0;
}
