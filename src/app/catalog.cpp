#include "app/catalog.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <set>

#include "app/app_paths.h"

namespace vexlo::app {

namespace {

struct ActiveCatalog {
    std::string language;
    std::filesystem::path folder;
};

ActiveCatalog& active() {
    static ActiveCatalog current;
    return current;
}

}  // namespace

void activateCatalog(const std::string& language) {
    activateCatalog(language, appPaths().resourceBasePath);
}

void activateCatalog(const std::string& language, const std::filesystem::path& resourceFolder) {
    // Re-reading the same catalog gives the same texts; only a change of language or folder
    // needs a new translation object.
    if (wxTranslations::Get() != nullptr && active().language == language &&
        active().folder == resourceFolder) {
        return;
    }
    static std::set<std::filesystem::path> prefixes;
    std::filesystem::path localeFolder = resourceFolder / "locale";
    if (prefixes.insert(localeFolder).second) {
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(
            wxString::FromUTF8(pathToUtf8(localeFolder)));
    }
    wxLogNull quiet;
    auto translations = std::make_unique<wxTranslations>();
    translations->SetLanguage(wxLANGUAGE_ENGLISH);
    translations->AddCatalog(wxString::FromUTF8(language), wxLANGUAGE_CHINESE_SIMPLIFIED);
    wxTranslations::Set(translations.release());
    active() = {language, resourceFolder};
}

}  // namespace vexlo::app
