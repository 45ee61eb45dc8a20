#pragma once

#include <string>

namespace vexlo::wifi {

/// @brief The system clipboard, as far as the WiFi window uses it.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    /// @brief Puts the UTF-8 text on the clipboard; false when the clipboard could not be had.
    virtual bool putText(const std::string& text) = 0;
};

}  // namespace vexlo::wifi
