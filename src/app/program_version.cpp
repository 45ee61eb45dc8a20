/*
 * Composes a one-line version text and writes it to standard output when the first argument asks
 * for it.
 */
#include "app/program_version.h"

#include <cstdio>
#include <cstring>

namespace vexlo::app {

std::string_view releaseVersion() {
    return VEXLO_RELEASE_VERSION;
}

std::string versionText(std::string_view program) {
    std::string text(program);
    text += ' ';
    text += releaseVersion();
    text += " (Vexlo Laser Tool)\n";
    return text;
}

bool printVersionIfAsked(int argc, char** argv, std::string_view program) {
    // Checks argc first because argv[1] may be null; "--version" in a later position is not
    // noticed here.
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    const std::string text = versionText(program);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
}

}  // namespace vexlo::app
