#include "app/tool_windows.h"

#include <map>

namespace vexlo::app {

namespace {

std::map<Tool, ToolFactory>& factories() {
    static std::map<Tool, ToolFactory> registered;
    return registered;
}

}  // namespace

void registerTool(Tool tool, ToolFactory factory) {
    factories()[tool] = std::move(factory);
}

wxFrame* buildTool(Tool tool) {
    auto found = factories().find(tool);
    if (found == factories().end() || !found->second)
        return nullptr;
    return found->second();
}

}  // namespace vexlo::app
