#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/panel.h>

#include "gcode/bounds_box.h"
#include "gcode/job_drawing.h"
#include "gcode/job_path.h"

namespace vexlo::gcode {

/// @brief Draws the job's picture (see JobDrawing), laid out anew for the panel's size.
class JobPicturePanel : public wxPanel {
  public:
    JobPicturePanel(wxWindow* parent, const wxPoint& position, const wxSize& size);

    /// @brief Draws this job from now on.
    void setJob(JobPath path, const BoundsBox& box);
    /// @brief The layout of the picture at the panel's size.
    JobDrawing layout() const;
    /// @brief Draws the picture onto the device context.
    void render(wxDC& dc) const;
    /// @brief The picture as a bitmap of the panel's size.
    wxBitmap picture() const;

  private:
    void onPaint(wxPaintEvent& event);

    JobPath path_;
    BoundsBox box_;
};

}  // namespace vexlo::gcode
