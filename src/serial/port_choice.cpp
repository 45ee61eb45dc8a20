#include "serial/port_choice.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "app/translate.h"

#ifdef __WXMSW__
#include <windows.h>
#endif
#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace vexlo::serial {

namespace {

// A fixed-width control cuts a long device name ("/dev/ttyUSB0" in 120 pixels); the list it
// drops down may be wider. GTK sizes its list to the items by itself.
void widenDropDown([[maybe_unused]] wxChoice* choice) {
#ifdef __WXMSW__
    wxClientDC dc(choice);
    dc.SetFont(choice->GetFont());
    int widest = 0;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        widest = std::max(widest, dc.GetTextExtent(choice->GetString(i)).GetWidth());
    const int margins = 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL) + 8;
    const int width = std::max(choice->GetSize().GetWidth(), widest + margins);
    ::SendMessage(static_cast<HWND>(choice->GetHWND()), CB_SETDROPPEDWIDTH, width, 0);
#endif
}

// Port names differ at their ends ("/dev/ttyUSB0", "/dev/ttyUSB1"): a name too long for the
// control is shortened at its start ("…ttyUSB0"), not at its end as GTK does by default. Looked up
// in the GTK that wxWidgets has loaded, as the program does not build against GTK's headers.
void shortenAtStart([[maybe_unused]] wxChoice* choice) {
#ifdef __WXGTK__
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    using GType = unsigned long;
    static const auto getCells =
        reinterpret_cast<List* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_cell_layout_get_cells"));
    static const auto freeList =
        reinterpret_cast<void (*)(List*)>(dlsym(RTLD_DEFAULT, "g_list_free"));
    static const auto setProperty =
        reinterpret_cast<void (*)(void*, const char*, ...)>(dlsym(RTLD_DEFAULT, "g_object_set"));
    static const auto textRendererType =
        reinterpret_cast<GType (*)()>(dlsym(RTLD_DEFAULT, "gtk_cell_renderer_text_get_type"));
    static const auto isA =
        reinterpret_cast<int (*)(void*, GType)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    if (!getCells || !freeList || !setProperty || !textRendererType || !isA ||
        choice->GetHandle() == nullptr) {
        return;
    }
    constexpr int kEllipsizeStart = 1;  // PANGO_ELLIPSIZE_START
    List* cells = getCells(choice->GetHandle());
    for (List* cell = cells; cell != nullptr; cell = cell->next) {
        if (isA(cell->data, textRendererType()))
            setProperty(cell->data, "ellipsize", kEllipsizeStart, nullptr);
    }
    freeList(cells);
#endif
}

}  // namespace

void showPortDescriptions(wxChoice* choice, const std::vector<PortDetails>& ports) {
    wxString tooltip;
    for (const PortDetails& port : ports) {
        if (!tooltip.empty())
            tooltip += "\n";
        tooltip += app::utf8(portSummary(port));
    }
    if (tooltip.empty())
        choice->UnsetToolTip();
    else
        choice->SetToolTip(tooltip);
    widenDropDown(choice);
    shortenAtStart(choice);
}

void fillPortChoice(wxChoice* choice, const std::vector<PortDetails>& ports) {
    wxArrayString items;
    for (const PortDetails& port : ports)
        items.Add(app::utf8(port.device));
    choice->Set(items);
    if (!items.empty())
        choice->SetSelection(0);
    showPortDescriptions(choice, ports);
}

void fillPortChoice(wxChoice* choice) {
    fillPortChoice(choice, describedPortList());
}

}  // namespace vexlo::serial
