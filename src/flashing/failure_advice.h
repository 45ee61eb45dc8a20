#pragma once

#include <string>
#include <utility>
#include <vector>

#include "flashing/flash_config.h"
#include "flashing/job_failure.h"

namespace vexlo::flashing {

/// @brief What the single-port window knows of the job that failed.
struct FailedJob {
    FlashJobKind kind = FlashJobKind::Flash;
    std::string port;
    std::string fileName;  ///< the image's file name, without its folder (flash jobs)
    /// The job had begun to erase or write the flash: the board may no longer start.
    bool flashChanged = false;
};

/// @brief The one plain line that ends a failed job: what happened and what to do.
struct FailureAdvice {
    /// The English text, also its key in the message catalogs; "{port}", "{file}" and "{chip}"
    /// stand for the values.
    const char* text = "";
    std::vector<std::pair<std::string, std::string>> values;

    /// @brief The text (or its translation) with the values in place of their names.
    std::string filledIn(std::string pattern) const;
    /// @brief The English line.
    std::string english() const { return filledIn(text); }
};

/// @brief Reads an engine failure as a user needs it: no answer from the board, a board in the
/// wrong mode or no ESP32, a refused image (by its reason), a port refused, busy or missing, a
/// board lost before or during the write, and an honest generic line for the rest.
FailureAdvice adviceFor(const JobFailure& failure, const FailedJob& job);

}  // namespace vexlo::flashing
