#include "app/browser.h"

#include <wx/utils.h>

namespace vexlo::app {

namespace {

BrowserOpener& opener() {
    static BrowserOpener current;
    return current;
}

}  // namespace

void setBrowserOpener(BrowserOpener newOpener) {
    opener() = std::move(newOpener);
}

bool openInBrowser(const std::string& address) {
    if (opener())
        return opener()(address);
    return wxLaunchDefaultBrowser(wxString::FromUTF8(address));
}

}  // namespace vexlo::app
