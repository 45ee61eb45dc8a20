#include "serial/choice_press.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace vexlo::serial {

#ifdef __WXGTK__

namespace {

// The few GTK and GObject calls needed, looked up in the GTK that wxWidgets has loaded (the
// program does not build against GTK's headers itself).
using GType = unsigned long;
using WidgetCallback = void (*)(void* widget, void* data);
using EventHandler = int (*)(void* widget, void* event, void* data);

struct GtkCalls {
    void (*containerForall)(void*, WidgetCallback, void*) = nullptr;
    GType (*toggleButtonType)() = nullptr;
    GType (*containerType)() = nullptr;
    int (*isA)(void*, GType) = nullptr;
    unsigned long (*connect)(void*, const char*, EventHandler, void*, void*, int) = nullptr;
    int (*eventType)(void*) = nullptr;
    int (*eventButton)(void*, unsigned*) = nullptr;
    void* (*getData)(void*, const char*) = nullptr;
    void (*setData)(void*, const char*, void*) = nullptr;

    GtkCalls() {
        load(containerForall, "gtk_container_forall");
        load(toggleButtonType, "gtk_toggle_button_get_type");
        load(containerType, "gtk_container_get_type");
        load(isA, "g_type_check_instance_is_a");
        load(connect, "g_signal_connect_data");
        load(eventType, "gdk_event_get_event_type");
        load(eventButton, "gdk_event_get_button");
        load(getData, "g_object_get_data");
        load(setData, "g_object_set_data");
    }
    bool complete() const {
        return containerForall && toggleButtonType && containerType && isA && connect &&
               eventType && eventButton && getData && setData;
    }

  private:
    template <class Fn>
    static void load(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
    }
};

const GtkCalls& gtk() {
    static const GtkCalls calls;
    return calls;
}

constexpr int kButtonPress = 4;  // GDK_BUTTON_PRESS
constexpr const char* kForwardedMark = "vexlo-choice-press-forwarded";

// The generic "event" signal comes before "button-press-event", which opens the list.
int onButtonEvent(void* /*widget*/, void* event, void* data) {
    unsigned button = 0;
    if (gtk().eventType(event) == kButtonPress && gtk().eventButton(event, &button) &&
        button == 1) {
        auto* choice = static_cast<wxChoice*>(data);
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetEventObject(choice);
        press.SetId(choice->GetId());
        // A handler that does not skip the press keeps the list closed, as on Windows.
        if (choice->GetEventHandler()->ProcessEvent(press))
            return 1;
    }
    return 0;  // go on: the list opens as usual
}

void connectToggleButton(void* widget, void* data) {
    if (gtk().isA(widget, gtk().toggleButtonType())) {
        gtk().connect(widget, "event", onButtonEvent, data, nullptr, 0);
    } else if (gtk().isA(widget, gtk().containerType())) {
        gtk().containerForall(widget, connectToggleButton, data);
    }
}

}  // namespace

void forwardChoicePress(wxChoice* choice) {
    if (choice == nullptr || !gtk().complete() || choice->GetHandle() == nullptr)
        return;
    // Once per choice: a second forward would hand each press to the handlers twice.
    if (gtk().getData(choice->GetHandle(), kForwardedMark) != nullptr)
        return;
    gtk().setData(choice->GetHandle(), kForwardedMark, choice);
    gtk().containerForall(choice->GetHandle(), connectToggleButton, choice);
}

#else

void forwardChoicePress(wxChoice* /*choice*/) {}

#endif

}  // namespace vexlo::serial
