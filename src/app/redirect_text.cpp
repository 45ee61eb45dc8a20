#include "app/redirect_text.h"

#include "app/gui_post.h"
#include "app/tool_frame.h"
#include "app/translate.h"

namespace vexlo::app {

// The name, the console and the lane routing are read once here, on the GUI thread: a window
// sets its name just before it installs its sink and never changes it.
RedirectText::RedirectText(ToolFrame& window)
    : window_(&window),
      name_(window.GetName().utf8_string()),
      windowLife_(window.lifeToken()),
      console_(window.consoleCtrl()),
      laneRouting_(window.laneRouting()) {}

void RedirectText::write(std::string_view text) {
    if (windowLife_.expired())
        return;
    if (name_ == "ESPFactoryFrame") {
        if (laneRouting_)
            laneRouting_(std::string(text));
        return;
    }
    if ((name_ == "ESPFrame" || name_ == "WiFiFrame") && console_ != nullptr) {
        postToGui(windowLife_, [window = window_, console = console_, text = std::string(text)] {
            console->AppendText(fromBytes(text));
            window->consoleAppended(text);
        });
    }
}

}  // namespace vexlo::app
