#include "app/native_window_rect.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace vexlo::app {

#ifdef __WXGTK__

namespace {

// The GTK calls needed, looked up in the GTK that wxWidgets has loaded (the program does not
// build against GTK's headers itself).
struct GtkWindowCalls {
    void (*getSize)(void*, int*, int*) = nullptr;
    void (*getPosition)(void*, int*, int*) = nullptr;
    void (*resize)(void*, int, int) = nullptr;
    void (*move)(void*, int, int) = nullptr;

    GtkWindowCalls() {
        load(getSize, "gtk_window_get_size");
        load(getPosition, "gtk_window_get_position");
        load(resize, "gtk_window_resize");
        load(move, "gtk_window_move");
    }
    bool complete() const { return getSize && getPosition && resize && move; }

  private:
    template <class Fn>
    static void load(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
    }
};

const GtkWindowCalls& gtk() {
    static const GtkWindowCalls calls;
    return calls;
}

}  // namespace

wxRect nativeWindowRect(const wxTopLevelWindow& window) {
    void* handle = window.GetHandle();
    if (handle == nullptr || !gtk().complete())
        return window.GetScreenRect();
    wxRect rect;
    gtk().getPosition(handle, &rect.x, &rect.y);
    gtk().getSize(handle, &rect.width, &rect.height);
    return rect;
}

void setNativeWindowRect(wxTopLevelWindow& window, const wxRect& rect) {
    // wxWidgets' own record first, for a window it sizes itself, then GTK's for one it does not.
    window.SetSize(rect);
    void* handle = window.GetHandle();
    if (handle == nullptr || !gtk().complete())
        return;
    gtk().resize(handle, rect.width, rect.height);
    gtk().move(handle, rect.x, rect.y);
}

#else

wxRect nativeWindowRect(const wxTopLevelWindow& window) {
    return window.GetScreenRect();
}

void setNativeWindowRect(wxTopLevelWindow& window, const wxRect& rect) {
    window.SetSize(rect);
}

#endif

}  // namespace vexlo::app
