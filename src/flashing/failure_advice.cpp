#include "flashing/failure_advice.h"

#include <string_view>

#include "serial/port_access.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

// Marks a text for the message catalogs; the window translates it when it shows the line.
#ifndef N_
#define N_(text) text
#endif

namespace vexlo::flashing {

namespace {

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool isPortBusy(int errorNumber) {
#ifdef _WIN32
    return errorNumber == ERROR_SHARING_VIOLATION || errorNumber == ERROR_BUSY;
#else
    return errorNumber == EBUSY;
#endif
}

const char* portRefusedText() {
#ifdef _WIN32
    // Windows refuses a port that another program holds with "access denied".
    return N_(
        "{port} cannot be opened: another program (a serial terminal, a laser or "
        "flashing program) is using it. Close that program and try again.");
#else
    return N_(
        "{port} cannot be opened: this user may not open serial ports. Add the user to "
        "the dialout group (sudo usermod -aG dialout $USER), log out and in again, then "
        "try again.");
#endif
}

/// The port failed while the job used it: on a USB adapter almost always an unplug.
FailureAdvice lostConnection(const FailedJob& job) {
    if (!job.flashChanged) {
        return {N_("The connection to the board on {port} was lost (unplugged?) before anything "
                   "was written; the board is as it was. Plug it in, choose its port and try "
                   "again."),
                {}};
    }
    if (job.kind == FlashJobKind::Erase) {
        return {N_("The connection to the board on {port} was lost during the erase (unplugged?): "
                   "its flash is partly erased and it will not start until an image is written. "
                   "Plug it in and erase again, or write an image."),
                {}};
    }
    return {N_("The connection to the board on {port} was lost during the write (unplugged?): "
               "the board is half-written and will not start until it is written again. Plug it "
               "in, check the cable and press Start again."),
            {}};
}

FailureAdvice portNotOpened(const JobFailure& failure) {
    if (serial::isAccessDenied(failure.errorNumber))
        return {portRefusedText(), {}};
    if (isPortBusy(failure.errorNumber)) {
        return {N_("{port} cannot be opened: another program (a serial terminal, a laser or "
                   "flashing program) is using it. Close that program and try again."),
                {}};
    }
    if (serial::isPortGone(failure.errorNumber)) {
        return {N_("{port} is not there (any more): plug the board in, open the COM list, choose "
                   "its port and try again."),
                {}};
    }
    return {N_("{port} cannot be opened (see the line above): check that it is the board's port, "
               "plug the board in again and try again."),
            {}};
}

/// The boot image check refuses with one sentence that says why; each reason has its own line.
FailureAdvice imageRefused(std::string_view reason) {
    constexpr std::string_view kOtherChip = " is firmware for the ";
    if (const std::size_t at = reason.find(kOtherChip); at != std::string_view::npos) {
        std::string_view chip = reason.substr(at + kOtherChip.size());
        chip = chip.substr(0, chip.find(','));
        return {N_("{file} is firmware for the {chip}, not for the ESP32 on this board. Nothing "
                   "was written: choose the firmware built for the ESP32."),
                {{"chip", std::string(chip)}}};
    }
    if (contains(reason, "image alone") || contains(reason, "application image at 0x1000")) {
        return {N_("{file} holds only part of the firmware and would leave the board unable to "
                   "start. Nothing was written: choose the full image (bootloader, partition "
                   "table and application)."),
                {}};
    }
    if (contains(reason, " archive, not firmware")) {
        return {N_("{file} is an archive, not firmware. Nothing was written: unpack it and choose "
                   "the firmware image (.bin) inside."),
                {}};
    }
    if (contains(reason, " is a text file")) {
        return {N_("{file} is a text file (a G-code job?), not firmware. Nothing was written: "
                   "choose the ESP32 firmware image (.bin or .hex)."),
                {}};
    }
    if (contains(reason, "not downloaded completely")) {
        return {N_("{file} is damaged or was not downloaded completely. Nothing was written: "
                   "download the firmware again."),
                {}};
    }
    if (contains(reason, "holds no ESP32 firmware")) {
        return {N_("{file} holds no ESP32 firmware. Nothing was written: choose the ESP32 "
                   "firmware image (.bin or .hex)."),
                {}};
    }
    return {N_("{file} was refused (see the line above). Nothing was written: choose another "
               "firmware image."),
            {}};
}

FailureAdvice engineGaveUp(const JobFailure& failure, const FailedJob& job) {
    const std::string& message = failure.message;
    if (startsWith(message, "Failed to connect to ESP32")) {
        if (contains(message, "Wrong boot mode")) {
            return {N_("The board on {port} answered, but it is running its firmware instead of "
                       "waiting for a download: hold BOOT while you press EN, then try again."),
                    {}};
        }
        return {N_("The board on {port} did not answer. Use a USB cable that carries data (a "
                   "charge-only cable does not), check that {port} is the board's port and that "
                   "its USB driver (CH340 or CP210x) is installed, then hold BOOT while you press "
                   "EN and try again."),
                {}};
    }
    if (startsWith(message, "The chip is not an ESP32")) {
        return {N_("The chip on {port} is not an ESP32: choose the port of the ESP32 board and try "
                   "again. Nothing was written."),
                {}};
    }
    if (startsWith(message, "No serial port given")) {
        return {N_("No port was chosen: plug the board in, open the COM list, choose its port and "
                   "try again."),
                {}};
    }
    if (!job.flashChanged) {
        if (endsWith(message, "Nothing was written."))
            return imageRefused(message);
        if (contains(message, "does not fit in")) {
            return {N_("{file} does not fit in the flash (see the line above). Nothing was "
                       "written: check FLASH SIZE, or choose the firmware made for this board."),
                    {}};
        }
        // The engine names the file in every reason it cannot read it for.
        if (!job.fileName.empty() && contains(message, job.fileName)) {
            return {N_("{file} cannot be read as firmware (see the line above). Nothing was "
                       "written: choose the firmware file again."),
                    {}};
        }
    }
    return {};
}

FailureAdvice genericAdvice(const FailedJob& job) {
    if (!job.flashChanged) {
        return {N_("The job failed before the board was changed (see the line above); the board "
                   "is as it was. Check the board and its cable, then try again."),
                {}};
    }
    if (job.kind == FlashJobKind::Erase) {
        return {N_("The erase failed partway (see the line above): the board will not start until "
                   "an image is written. Check the cable and the board's power, then try again."),
                {}};
    }
    return {N_("The write failed partway (see the line above): the board will not start until it "
               "is written again. Check the cable and the board's power, then press Start again."),
            {}};
}

FailureAdvice classify(const JobFailure& failure, const FailedJob& job) {
    switch (failure.kind) {
        case JobFailure::Kind::SerialPort:
            // Both platforms' ports word a failed open so; later the same error numbers (access
            // denied on Windows) mean an adapter that went away.
            if (startsWith(failure.message, "could not open port"))
                return portNotOpened(failure);
            return lostConnection(job);
        case JobFailure::Kind::Fatal:
            if (FailureAdvice advice = engineGaveUp(failure, job); *advice.text != '\0')
                return advice;
            break;
        case JobFailure::Kind::Other:
            break;
    }
    return genericAdvice(job);
}

}  // namespace

std::string FailureAdvice::filledIn(std::string pattern) const {
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (std::size_t at = pattern.find(key); at != std::string::npos;
             at = pattern.find(key, at + value.size())) {
            pattern.replace(at, key.size(), value);
        }
    }
    return pattern;
}

FailureAdvice adviceFor(const JobFailure& failure, const FailedJob& job) {
    FailureAdvice advice = classify(failure, job);
    advice.values.emplace_back("port", job.port);
    advice.values.emplace_back("file", job.fileName);
    return advice;
}

}  // namespace vexlo::flashing
