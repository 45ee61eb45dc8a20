/*
 * Holds the usage text and turns the arguments into a record of what was asked. Parsing prints
 * nothing and ends nothing; several flags may be set at once, in any order.
 */
#include "app/start_options.h"

namespace vexlo::app {

const char* startUsage() {
    return "usage: vexlotool [--production | --help | --version]\n"
           "  (no option)    open the launcher\n"
           "  --production   open the production window: four boards at once, each burned to a\n"
           "                 3.3 V flash voltage and then written; every board is logged\n"
           "  --help         show this text\n"
           "  --version      show the program's release\n";
}

StartOptions parseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const std::string& argument : arguments) {
        if (argument == "--production") {
            options.production = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (options.error.empty()) {
            // Keeps the first unknown argument only: "--foo --bar" reports "--foo". Known options
            // after it are still recorded.
            options.error = "unknown option " + argument;
        }
    }
    return options;
}

}  // namespace vexlo::app
