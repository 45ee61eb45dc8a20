#include "tool_registration.h"

#include "app/tool_windows.h"
#include "flashing/esp_factory_frame.h"
#include "flashing/esp_frame.h"
#include "gcode/my_frame.h"
#include "params/param_config_frame.h"
#include "wifi/wifi_frame.h"

namespace vexlo {

void registerTools() {
    using app::registerTool;
    using app::Tool;
    registerTool(Tool::Flashing, [] { return new flashing::ESPFrame(); });
    registerTool(Tool::Bounds, [] { return new gcode::MyFrame(); });
    registerTool(Tool::WiFi, [] { return new wifi::WiFiFrame(); });
    registerTool(Tool::Parameters, [] { return new params::ParamConfigFrame(); });
    registerTool(Tool::Production, [] { return new flashing::ESPFactoryFrame(); });
}

}  // namespace vexlo
