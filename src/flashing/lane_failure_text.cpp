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

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// The engine's connect failures: "Failed to connect to ESP32: <why>".
FailureAdvice notConnected(std::string_view reason) {
    if (contains(reason, "Wrong boot mode")) {
        return {N_("The board started its firmware instead of its loader: its BOOT (IO0) line is "
                   "not pulled low at reset. Check the socket's BOOT and EN contacts, then put "
                   "the board in again."),
                {}};
    }
    if (contains(reason, "No serial data received")) {
        return {N_("The board did not answer (no data on its port): check that it sits well in "
                   "its socket and has power, then put it in again."),
                {}};
    }
    return {N_("The board answered but did not take up the connection: check the socket's "
               "contacts, then put the board in again."),
            {}};
}

}  // namespace

FailureAdvice laneFailureText(const std::string& reason) {
    constexpr std::string_view kNotBurned = "Burning the flash voltage eFuses failed: ";
    if (startsWith(reason, kNotBurned)) {
        // "<fuses> does not read back as burned after N attempts": the fuses' names stay.
        std::string fuses = reason.substr(kNotBurned.size());
        fuses = fuses.substr(0, fuses.find(" does not read back"));
        return {N_("The flash-voltage eFuses did not burn ({detail} do not read back as burned). "
                   "Put this board aside."),
                {{"detail", fuses}}};
    }
    if (startsWith(reason, "The flash voltage eFuses are write-protected")) {
        return {N_("The flash-voltage eFuses are write-protected: this board cannot be burned. "
                   "Put it aside."),
                {}};
    }
    if (startsWith(reason, "The eFuse controller did not finish")) {
        return {N_("The board's eFuse controller did not finish in time: put the board in again; "
                   "if it fails again, put it aside."),
                {}};
    }
    if (startsWith(reason, "The board was changed between the eFuse burn and the write")) {
        return {N_("The board was changed between the eFuse burn and the write: burn and write "
                   "the written board again."),
                {}};
    }
    if (startsWith(reason, "Failed to connect to ESP32"))
        return notConnected(reason);
    if (startsWith(reason, "The chip is not an ESP32")) {
        return {N_("The chip in the socket is not an ESP32: nothing was written. Put this board "
                   "aside."),
                {}};
    }
    constexpr std::string_view kNoAnswer = "timed out waiting for the answer to ";
    if (const std::size_t at = reason.find(kNoAnswer); at != std::string::npos) {
        return {N_("The board stopped answering ({detail}): check it sits well in its socket, "
                   "then put it in again."),
                {{"detail", reason.substr(at + kNoAnswer.size())}}};
    }
    if (contains(reason, "possible serial noise or corruption") ||
        startsWith(reason, "The chip sent") || startsWith(reason, "The chip keeps answering") ||
        startsWith(reason, "the stub did not greet")) {
        return {N_("The board's answers came garbled or wrong: check the socket's contacts and "
                   "the cable, then put the board in again."),
                {}};
    }
    if (startsWith(reason, "Verify failed")) {
        return {N_("The written flash does not match the image: write the board again; if it "
                   "fails again, put it aside."),
                {}};
    }
    if (startsWith(reason, "could not open port") || startsWith(reason, "the port ") ||
        startsWith(reason, "The port ")) {
        if (contains(reason, "busy") || contains(reason, "denied") ||
            contains(reason, "already open")) {
            return {N_("The lane's port is in use by another program, or this user may not open "
                       "it: close that program and try again."),
                    {}};
        }
        return {N_("The lane's port cannot be opened: check its adapter is plugged in, then "
                   "refresh the COM list."),
                {}};
    }
    if (contains(reason, "the device disconnected")) {
        return {N_("The connection to the lane's adapter was lost (unplugged?): plug it in "
                   "again and put the board in again."),
                {}};
    }
    if (startsWith(reason, "Cannot open the image file") ||
        startsWith(reason, "Cannot read the image file") || startsWith(reason, "The image")) {
        return {N_("The firmware image cannot be written (see the production log for why): "
                   "choose the image again, then press Start."),
                {}};
    }
    if (reason == "the job ended without a result") {
        return {N_("The job ended without a result: put the board in again."), {}};
    }
    return {N_("Failed: {detail}"), {{"detail", reason}}};
}

}  // namespace vexlo::flashing
