#pragma once

#include <wx/choice.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "serial/port_choice.h"

namespace vexlo::serial {

/// @brief Keeps a window's port choices current: it looks at the serial port list every second
/// and, when a port has appeared or gone, fills each choice anew, keeping its chosen port
/// (refillPortChoice). A press on a choice while the list is empty keeps the choice closed and
/// shows why no port shows and what to do.
///
/// A window with port choices owns one watch and hands it each choice after filling it; the
/// refresh buttons and presses of the window go on as before.
class PortListWatch {
  public:
    using PortNames = std::function<std::vector<std::string>()>;

    /// @brief Watches the serial port list, or the list that portNames gives (tests).
    explicit PortListWatch(PortNames portNames = {});
    ~PortListWatch();
    PortListWatch(const PortListWatch&) = delete;
    PortListWatch& operator=(const PortListWatch&) = delete;

    /// @brief Watches the choice from now on (a press on it included); starts the watch.
    void watch(wxChoice* choice, NoPortItem noPort = NoPortItem::Without);

    /// @brief Looks at the port list now and refills the choices if it changed.
    void checkNow();

    /// @brief Looks every period (one second unless a test asks for another).
    void setPeriod(int milliseconds);

  private:
    struct Watched {
        wxChoice* choice;
        NoPortItem noPort;
    };
    class Timer : public wxTimer {
      public:
        explicit Timer(PortListWatch& watch) : watch_(watch) {}
        void Notify() override { watch_.checkNow(); }

      private:
        PortListWatch& watch_;
    };

    void onPress(wxMouseEvent& event);

    PortNames portNames_;
    Timer timer_;
    int period_ = 1000;
    std::vector<Watched> choices_;
    std::vector<std::string> known_;
};

}  // namespace vexlo::serial
