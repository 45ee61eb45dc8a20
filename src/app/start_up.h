#pragma once

#include "app/start_options.h"

namespace vexlo::app {

/// @brief The program's start, run from the application object's OnInit: locale for UTF-8 texts,
/// the working directory and the resource folder, image handlers, then the launcher (or, with
/// --production, the production window). Answers false (after a message box) when the window
/// cannot be shown.
bool startProgram(const StartOptions& options = {});

/// @brief Fixes the C library's locale so that texts are UTF-8 and numbers use a '.'.
void setUtf8Locale();

}  // namespace vexlo::app
