#pragma once

#include <wx/colour.h>
#include <wx/window.h>

namespace vexlo::flashing {

/// @brief A production lane's progress bar, tall enough to read from a step away: the share done
/// in the lane's colour, diagonal stripes while the lane works, one colour across the whole bar
/// for a result, and a short text over it ("Done: take the board out", "45 %").
class LaneProgressBar : public wxWindow {
  public:
    LaneProgressBar(wxWindow* parent, wxPoint position, wxSize size);

    /// @brief The share done, 0 to 100.
    int GetValue() const { return value_; }
    void SetValue(int percent);
    /// @brief The lane's colour (none: an empty bar), whether it works (a striped fill up to the
    /// value) or shows a result (the whole bar in the colour), and the text over the bar.
    void setLook(const wxColour& colour, bool working, const wxString& text);
    const wxString& text() const { return text_; }
    bool working() const { return working_; }
    const wxColour& colour() const { return colour_; }

  private:
    void onPaint(wxPaintEvent& event);

    int value_ = 0;
    wxColour colour_;
    bool working_ = false;
    bool idle_ = true;
    wxString text_;
};

}  // namespace vexlo::flashing
