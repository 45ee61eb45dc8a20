#pragma once

#include <string>

namespace vexlo::flashing {

/// @brief How a flash job failed, as the worker caught it from the chip tool engine.
struct JobFailure {
    enum class Kind {
        SerialPort,  ///< the serial port failed: opening it, or the line while in use
        Fatal,       ///< the engine gave up: no answer, a refused image, a refused request, ...
        Other,       ///< anything else that ended the job
    };
    Kind kind = Kind::Other;
    std::string message;
    int errorNumber = 0;    ///< the system's error number (serial port failures)
    std::string errorText;  ///< the system's text for it (serial port failures)
};

}  // namespace vexlo::flashing
