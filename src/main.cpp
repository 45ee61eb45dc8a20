#include <wx/app.h>

#include "app/start_up.h"
#include "app/tool_windows.h"
#include "wifi/wifi_frame.h"

namespace {

void registerTools() {
    using vexlo::app::registerTool;
    using vexlo::app::Tool;
    registerTool(Tool::WiFi, [] { return new vexlo::wifi::WiFiFrame(); });
}

class App : public wxApp {
  public:
    bool OnInit() override {
        registerTools();
        return vexlo::app::startProgram();
    }
};

}  // namespace

wxIMPLEMENT_APP(App);
