#include "wifi/wx_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace vexlo::wifi {

bool WxClipboard::putText(const std::string& text) {
    if (wxTheClipboard == nullptr || !wxTheClipboard->Open())
        return false;
    bool put = wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
    // Keep the text on the clipboard after the program ends, where the platform can.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
    return put;
}

}  // namespace vexlo::wifi
