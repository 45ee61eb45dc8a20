#include "flashing/lane_failure_text.h"

#include <string_view>

// Marks a text for the message catalogs; the window translates it when it shows the line.
#ifndef N_
#define N_(text) text
#endif

namespace vexlo::flashing {

namespace {

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

FailureAdvice laneFailureText(const std::string& reason) {
    constexpr std::string_view kNotBurned = "Burning the flash voltage eFuses failed: ";
    if (startsWith(reason, kNotBurned)) {
        return {N_("The flash-voltage eFuses did not burn: {detail}. Put this board aside."),
                {{"detail", reason.substr(kNotBurned.size())}}};
    }
    if (startsWith(reason, "The flash voltage eFuses are write-protected")) {
        return {N_("The flash-voltage eFuses are write-protected: this board cannot be burned. "
                   "Put it aside."),
                {}};
    }
    if (startsWith(reason, "The board was changed between the eFuse burn and the write")) {
        return {N_("The board was changed between the eFuse burn and the write: burn and write "
                   "the written board again."),
                {}};
    }
    if (reason.find("timed out waiting for the answer") != std::string::npos) {
        return {N_("The board stopped answering ({detail}): check it sits well in its socket, "
                   "then put it in again."),
                {{"detail", reason}}};
    }
    return {N_("Failed: {detail}"), {{"detail", reason}}};
}

}  // namespace vexlo::flashing
