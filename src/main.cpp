#include <wx/app.h>

#include "app/start_up.h"
#include "tool_registration.h"

namespace {

class App : public wxApp {
  public:
    bool OnInit() override {
        vexlo::registerTools();
        return vexlo::app::startProgram();
    }
};

}  // namespace

wxIMPLEMENT_APP(App);
