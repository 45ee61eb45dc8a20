/*
 * Takes the program from its entry to its first window. The order matters: the locale and log
 * target come first, then the process's folders, from which windows load their resources, then the
 * image handlers that decode their pictures, and only then a window.
 */
#include "app/start_up.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/app_paths.h"
#include "app/launcher.h"
#include "app/message_box.h"
#include "app/tool_windows.h"

namespace vexlo::app {

namespace {

std::filesystem::path programFile() {
    return pathFromUtf8(wxStandardPaths::Get().GetExecutablePath().utf8_string());
}

std::filesystem::path resourceFolder(const std::filesystem::path& program) {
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
    // setlocale answers null when the environment names a locale the system lacks; that counts as
    // not UTF-8.
    bool utf8 = chosen != nullptr && (std::strstr(chosen, "UTF-8") || std::strstr(chosen, "utf8"));
    if (!utf8)
        std::setlocale(LC_ALL, "C.UTF-8");
    // Must follow the LC_ALL calls, which set the numeric category too; a German locale would
    // otherwise write 1,5 for 1.5.
    std::setlocale(LC_NUMERIC, "C");
}

bool startProgram(const StartOptions& options) {
    setUtf8Locale();
    // Diagnostics go to the output sink, never to toolkit pop-ups or log windows.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    std::error_code error;
    const std::filesystem::path program = programFile();
    // With an error code, current_path does not throw for a deleted working directory but yields
    // an empty path.
    setAppPaths({std::filesystem::current_path(error), resourceFolder(program), userConfigFolder(),
                 isInstalledProgram(program, systemProgramFolders())});
    wxInitAllImageHandlers();
    if (!options.production)
        return showNewLauncher();
    // The production window stands alone: closing it ends the program, no launcher follows.
    try {
        wxFrame* window = buildTool(Tool::Production);
        // Thrown so that a null window reaches the same message box as a failed construction.
        if (window == nullptr)
            throw std::runtime_error("This build has no production window.");
        window->Show();
        return true;
    } catch (const std::exception& error) {
        showMessageBox(wxString::FromUTF8(error.what()), "Vexlo Laser Tool", nullptr);
        return false;
    }
}

}  // namespace vexlo::app
