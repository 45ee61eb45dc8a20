#pragma once

// The program's own translation macro: source texts are UTF-8 whatever the process's locale
// (wx's own `_` would convert them with the C library's locale and lose the Chinese ones).
#include <wx/string.h>
#include <wx/translation.h>

#include <string>
#include <string_view>

#ifdef _
#undef _
#endif
#define _(text) wxGetTranslation(wxString::FromUTF8(text))

/// Marks a text for the catalogs without translating it here.
#define N_(text) text

namespace vexlo::app {

/// @brief A UTF-8 text as a wxString (never through the C library's locale).
inline wxString utf8(const char* text) {
    return wxString::FromUTF8(text);
}
inline wxString utf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

/// @brief Bytes of unknown encoding as a wxString: UTF-8 when they are, else byte by byte
/// (Latin-1), so that no text is ever shown as nothing.
inline wxString fromBytes(std::string_view bytes) {
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

}  // namespace vexlo::app
