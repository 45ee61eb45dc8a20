#pragma once

#include <wx/app.h>

#include <memory>
#include <utility>

namespace vexlo::app {

/// @brief A window's life, as a token that other threads may hold without keeping the window.
///
/// The window owns a WindowLife; end() (or its destruction) runs on the GUI thread, so a call
/// posted with the token that reaches the GUI thread later sees the window gone and is dropped.
class WindowLife {
  public:
    std::weak_ptr<void> token() const { return alive_; }
    void end() { alive_.reset(); }
    bool alive() const { return static_cast<bool>(alive_); }

  private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// @brief Posts fn to the GUI thread (CallAfter); it runs there, in posting order, unless the
/// window behind the token has gone by then. Safe from any thread.
template <class Fn>
void postToGui(std::weak_ptr<void> token, Fn&& fn) {
    wxApp* app = static_cast<wxApp*>(wxApp::GetInstance());
    if (app == nullptr)
        return;
    app->CallAfter([token = std::move(token), fn = std::forward<Fn>(fn)]() mutable {
        if (token.lock())
            fn();
    });
}

}  // namespace vexlo::app
