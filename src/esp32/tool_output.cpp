#include "esp32/tool_output.h"

#include "app/output_sink.h"

namespace vexlo::flashing {

ToolOutput::ToolOutput(std::optional<int> lane) {
    if (lane && *lane >= 1 && *lane <= 4)
        tag_ = "Panel-" + std::to_string(*lane) + " ";
}

void ToolOutput::line(std::string_view text) const {
    std::string whole;
    whole.reserve(tag_.size() + text.size() + 1);
    whole += tag_;
    whole += text;
    whole += '\n';
    vexlo::app::writeStdout(whole);
}

}  // namespace vexlo::flashing
