#include "app/documents_folder.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "app/app_paths.h"

namespace vexlo::app {

std::filesystem::path documentsFolder() {
    wxString folder = wxStandardPaths::Get().GetDocumentsDir();
    if (folder.empty() || !wxFileName::DirExists(folder))
        folder = wxGetHomeDir();
    return pathFromUtf8(folder.utf8_string());
}

}  // namespace vexlo::app
