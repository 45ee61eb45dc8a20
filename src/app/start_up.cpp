#include "app/start_up.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <clocale>
#include <cstring>
#include <filesystem>

#include "app/app_paths.h"
#include "app/launcher.h"

namespace vexlo::app {

namespace {

std::filesystem::path resourceFolder() {
    std::filesystem::path program =
        pathFromUtf8(wxStandardPaths::Get().GetExecutablePath().utf8_string());
#if defined(__APPLE__)
    wxString bundleResources = wxStandardPaths::Get().GetResourcesDir();
    if (!bundleResources.empty() && bundleResources.Contains(".app/")) {
        return pathFromUtf8(bundleResources.utf8_string()) / "resources";
    }
#endif
    return resourceFolderBeside(program);
}

}  // namespace

void setUtf8Locale() {
    const char* chosen = std::setlocale(LC_ALL, "");
    bool utf8 = chosen != nullptr && (std::strstr(chosen, "UTF-8") || std::strstr(chosen, "utf8"));
    if (!utf8)
        std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

bool startProgram() {
    setUtf8Locale();
    // Diagnostics go to the output sink, never to toolkit pop-ups or log windows.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    std::error_code error;
    setAppPaths({std::filesystem::current_path(error), resourceFolder(), userConfigFolder()});
    wxInitAllImageHandlers();
    return showNewLauncher();
}

}  // namespace vexlo::app
