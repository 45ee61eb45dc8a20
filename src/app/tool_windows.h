#pragma once

#include <wx/frame.h>

#include <functional>

namespace vexlo::app {

/// @brief The tool windows: the launcher offers all but Production.
enum class Tool { Flashing, Bounds, WiFi, Parameters, Production };

using ToolFactory = std::function<wxFrame*()>;

/// @brief Makes a tool available to the launcher (called once at start).
void registerTool(Tool tool, ToolFactory factory);
/// @brief Builds the tool's window; nullptr when this build has no such tool. Throws what the
/// window's constructor throws.
wxFrame* buildTool(Tool tool);

}  // namespace vexlo::app
