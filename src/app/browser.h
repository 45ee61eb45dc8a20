#pragma once

#include <functional>
#include <string>

namespace vexlo::app {

/// @brief Opens an address in the default web browser; answers false when none could start.
using BrowserOpener = std::function<bool(const std::string& address)>;

/// @brief Replaces the opener (tests); an empty one restores the platform's default browser.
void setBrowserOpener(BrowserOpener opener);
bool openInBrowser(const std::string& address);

}  // namespace vexlo::app
