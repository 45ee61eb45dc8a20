#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>

#include "flashing/board_book.h"
#include "flashing/lane_display.h"
#include "flashing/lane_notes.h"
#include "flashing/lane_progress_bar.h"

namespace vexlo::flashing {

/// @brief One production lane's controls: its port choice and label, its status button, its
/// progress bar, its console (wrapping long lines) and its counts; shows what ProductionLanes
/// says the lane is to show.
class LaneWidgets {
  public:
    /// @brief Creates lane `number`'s controls on the parent; `top` is the row of the port
    /// choice, the lane spans `left` to `left` + 390 and kHeight down.
    LaneWidgets(wxWindow* parent, int number, int left, int top);

    static constexpr int kHeight = 244;

    /// @brief Shows the status on the button and the bar.
    void show(const LaneShow& show);
    /// @brief The write's share done: the bar, and its text while the lane writes.
    void setProgress(int percent);
    /// @brief Appends a text on a line of its own.
    void append(const wxString& text);
    /// @brief A line with the time across the console: a new round or a new board begins
    /// (none right after another).
    void separator(std::chrono::system_clock::time_point when);
    /// @brief Writes what a change of the lane's status tells.
    void note(const LaneNote& note);
    void setCounts(const BoardTally& tally);
    void clear();

    wxChoice* choice;
    wxStaticText* label;
    wxButton* status;
    LaneProgressBar* bar;
    wxTextCtrl* console;
    wxStaticText* counts;

  private:
    wxString promptText(const LaneShow& show) const;

    LaneShow shown_;
    bool separatorLast_ = false;
};

/// @brief "HH:MM" of a moment in local time.
wxString clockTime(std::chrono::system_clock::time_point when, bool seconds = false);

/// @brief "MM-DD HH:MM" of a moment in local time (a board may have passed on another day).
wxString dayAndTime(std::chrono::system_clock::time_point when);

/// @brief What a board taken out at `percent` of its write is shown with.
wxString pulledText(int percent);

/// @brief The counts of a tally in one line: passed, failed, and once boards have passed, the
/// boards per hour and the median time per board; `continued` says where they go on from today's
/// log.
wxString tallyText(const BoardTally& tally, bool continued = false);

}  // namespace vexlo::flashing
