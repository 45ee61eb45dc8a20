/*
 * Shows a laser job as a picture that is laid out afresh from the stored path and bounds whenever
 * it is drawn, so no layout is cached that a resize could make stale. Painting on screen and
 * making a bitmap both go through the same drawing routine, which relies on the caller to have set
 * the panel's font on the device context. Shapes are drawn in layers, later ones covering earlier:
 * background, rapid moves, cuts and arcs, the bounds rectangle, then the corner labels.
 */
#include "gcode/job_picture_panel.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexlo::gcode {

namespace {

wxPoint pixel(const PicturePoint& point) {
    return wxPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

}  // namespace

JobPicturePanel::JobPicturePanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size) {
    // wxAutoBufferedPaintDC in onPaint needs this style; the background is then left to render,
    // which clears the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The corner labels in the usual size, not the window's enlarged one.
    SetFont(*wxNORMAL_FONT);
    Bind(wxEVT_PAINT, &JobPicturePanel::onPaint, this);
    // A new size changes the scale of the whole picture, so all of it is repainted; Skip lets the
    // default size handling still run.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Refresh();
        event.Skip();
    });
}

void JobPicturePanel::setJob(JobPath path, const BoundsBox& box) {
    path_ = std::move(path);
    box_ = box;
    Refresh();
}

JobDrawing JobPicturePanel::layout() const {
    // FromDIP works in whole numbers, so it is asked for 100 to keep the fraction: at 125 % it
    // gives 125, hence 1.25.
    wxSize size = GetClientSize();
    // Pixels per logical pixel: 1 where the toolkit scales by itself (GTK).
    return layOutJob(path_, box_, size.GetWidth(), size.GetHeight(), FromDIP(100) / 100.0);
}

void JobPicturePanel::render(wxDC& dc) const {
    const JobDrawing drawing = layout();
    dc.SetBackground(wxBrush(wxColour(DrawingColours::kBackground)));
    dc.Clear();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);

    // Line widths and the labels' margins in logical pixels.
    dc.SetPen(wxPen(wxColour(DrawingColours::kRapid), FromDIP(1)));
    // Rapid moves go first in a pass of their own, so that a cut crossing one stays visible on
    // top.
    for (const JobDrawing::Segment& segment : drawing.segments) {
        if (segment.rapid)
            dc.DrawLine(pixel(segment.from), pixel(segment.to));
    }
    dc.SetPen(wxPen(wxColour(DrawingColours::kCut), FromDIP(1)));
    for (const JobDrawing::Segment& segment : drawing.segments) {
        if (!segment.rapid)
            dc.DrawLine(pixel(segment.from), pixel(segment.to));
    }
    for (const JobDrawing::Arc& arc : drawing.arcs) {
        if (arc.fullCircle) {
            dc.DrawCircle(pixel(arc.centre), static_cast<int>(std::lround(arc.radius)));
        } else if (arc.clockwise) {
            // DrawArc turns counter-clockwise, as seen, from its first point to its second.
            dc.DrawArc(pixel(arc.to), pixel(arc.from), pixel(arc.centre));
        } else {
            dc.DrawArc(pixel(arc.from), pixel(arc.to), pixel(arc.centre));
        }
    }

    dc.SetPen(wxPen(wxColour(DrawingColours::kBounds), FromDIP(2)));
    const wxPoint topLeft = pixel(drawing.boundsTopLeft);
    const wxPoint bottomRight = pixel(drawing.boundsBottomRight);
    dc.DrawRectangle(wxRect(topLeft, bottomRight));

    dc.SetTextForeground(wxColour(DrawingColours::kLabel));
    for (const JobDrawing::Label* label : {&drawing.lowCorner, &drawing.highCorner}) {
        const wxString text = wxString::FromUTF8(label->text);
        const wxSize extent = dc.GetTextExtent(text);
        int x = static_cast<int>(std::lround(label->at.x)) - (label->endsThere ? extent.x : 0);
        const int margin = FromDIP(2);
        // The inner max keeps the upper limit from falling below the lower, which std::clamp
        // requires. With width 100, text 40 wide and margin 2, x stays within 2 to 58; text wider
        // than the picture starts at the margin.
        x = std::clamp(x, margin, std::max(margin, drawing.width - extent.x - margin));
        // The layout's point is on the baseline; DrawText takes the top.
        int y = static_cast<int>(std::lround(label->at.y)) - dc.GetCharHeight() + FromDIP(4);
        y = std::clamp(y, 0, std::max(0, drawing.height - extent.y));
        dc.DrawText(text, x, y);
    }
}

wxBitmap JobPicturePanel::picture() const {
    wxSize size = GetClientSize();
    wxBitmap bitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight()), 24);
    wxMemoryDC dc(bitmap);
    dc.SetFont(GetFont());
    render(dc);
    // Deselecting detaches the bitmap from the device context before it is handed out.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

void JobPicturePanel::onPaint(wxPaintEvent& /*event*/) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetFont(GetFont());
    render(dc);
}

}  // namespace vexlo::gcode
