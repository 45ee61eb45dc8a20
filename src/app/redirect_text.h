#pragma once

#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "app/output_sink.h"

namespace vexlo::app {

class ToolFrame;

/// @brief The output sink bound to one window: routes each write by the window's name.
///
/// "ESPFrame" and "WiFiFrame": appended to the window's console on the GUI thread;
/// "ESPFactoryFrame": handed to the window's lane routing on the writing thread; any other
/// name: dropped. Writes that reach a window already gone are dropped.
class RedirectText : public OutputSink {
  public:
    explicit RedirectText(ToolFrame& window);
    void write(std::string_view text) override;

  private:
    ToolFrame* window_;  ///< used on the GUI thread only, while windowLife_ says it exists
    std::string name_;
    std::weak_ptr<void> windowLife_;
    wxTextCtrl* console_;
    std::function<void(const std::string&)> laneRouting_;
};

}  // namespace vexlo::app
