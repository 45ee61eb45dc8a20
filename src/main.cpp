#include <wx/app.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/exit_waits.h"
#include "app/message_box.h"
#include "app/program_version.h"
#include "app/start_options.h"
#include "app/start_up.h"
#include "tool_registration.h"

namespace {

class App : public wxApp {
  public:
    bool OnInit() override {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i].utf8_string());
        const vexlo::app::StartOptions options = vexlo::app::parseStartOptions(arguments);
        // Reached on Windows only, where the program has no console to print to.
        if (options.version && options.error.empty()) {
            vexlo::app::showMessageBox(wxString::FromUTF8(vexlo::app::versionText("vexlotool")),
                                       "Vexlo Laser Tool", nullptr);
            return false;
        }
        if (options.help || !options.error.empty()) {
            vexlo::app::showMessageBox(
                wxString::FromUTF8(options.error.empty() ? std::string() : options.error + "\n\n") +
                    wxString::FromUTF8(vexlo::app::startUsage()),
                "Vexlo Laser Tool", nullptr);
            return false;
        }
        vexlo::registerTools();
        return vexlo::app::startProgram(options);
    }
    // The windows are gone; a board still being written is finished before the process ends.
    int OnExit() override {
        vexlo::app::runExitWaits();
        return wxApp::OnExit();
    }
};

}  // namespace

#ifdef _WIN32
wxIMPLEMENT_APP(App);
#else
wxIMPLEMENT_APP_NO_MAIN(App);

// --help and a wrong option are answered on the terminal, before (and without) a display.
int main(int argc, char** argv) {
    const vexlo::app::StartOptions options =
        vexlo::app::parseStartOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(vexlo::app::startUsage(), stdout);
        return 0;
    }
    if (options.version && options.error.empty()) {
        std::fputs(vexlo::app::versionText("vexlotool").c_str(), stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "vexlotool: %s\n%s", options.error.c_str(), vexlo::app::startUsage());
        return 2;
    }
    return wxEntry(argc, argv);
}
#endif
