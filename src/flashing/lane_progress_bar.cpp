#include "flashing/lane_progress_bar.h"

#include <wx/dcbuffer.h>

#include <algorithm>

namespace vexlo::flashing {

namespace {

const wxColour kTrough("#262a33");
const wxColour kEdge("#4a5060");

wxColour darker(const wxColour& colour) {
    return colour.ChangeLightness(55);
}

void drawStripes(wxDC& dc, const wxRect& area, const wxColour& colour) {
    if (area.width <= 0)
        return;
    dc.SetClippingRegion(area);
    dc.SetPen(wxPen(colour, 6));
    const int step = 18;
    for (int x = area.x - area.height; x < area.GetRight() + area.height; x += step)
        dc.DrawLine(x, area.GetBottom() + 2, x + area.height + 2, area.y - 2);
    dc.DestroyClippingRegion();
}

}  // namespace

LaneProgressBar::LaneProgressBar(wxWindow* parent, wxPoint position, wxSize size)
    : wxWindow(parent, wxID_ANY, position, size, wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    // Large and bold: read from a step away.
    wxFont font = parent->GetFont();
    font.SetPointSize(font.GetPointSize() + 3);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    SetFont(font);
    Bind(wxEVT_PAINT, &LaneProgressBar::onPaint, this);
}

void LaneProgressBar::SetValue(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == value_)
        return;
    value_ = percent;
    Refresh();
}

void LaneProgressBar::setLook(const wxColour& colour, bool working, const wxString& text) {
    colour_ = colour;
    working_ = working;
    idle_ = !colour.IsOk();
    text_ = text;
    Refresh();
}

void LaneProgressBar::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    dc.SetBrush(wxBrush(kTrough));
    dc.SetPen(wxPen(kEdge));
    dc.DrawRectangle(all);
    const wxRect inside = wxRect(all).Deflate(2);
    if (!idle_ && colour_.IsOk()) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        if (working_) {
            // At work: the whole bar striped dimly, the share done in full colour over it.
            drawStripes(dc, inside, darker(colour_));
            wxRect done = inside;
            done.width = inside.width * value_ / 100;
            dc.SetBrush(wxBrush(colour_));
            dc.DrawRectangle(done);
            drawStripes(dc, done, colour_.ChangeLightness(125));
        } else {
            dc.SetBrush(wxBrush(colour_));
            dc.DrawRectangle(inside);
        }
    }
    if (text_.empty())
        return;
    // A long text (a reason, a date) is drawn smaller rather than cut at the bar's end.
    wxFont font = GetFont();
    dc.SetFont(font);
    wxSize extent = dc.GetTextExtent(text_);
    while (extent.x > inside.width - 8 && font.GetPointSize() > 7) {
        font.SetPointSize(font.GetPointSize() - 1);
        dc.SetFont(font);
        extent = dc.GetTextExtent(text_);
    }
    const wxPoint at(inside.x + std::max(4, (inside.width - extent.x) / 2),
                     inside.y + (inside.height - extent.y) / 2);
    dc.SetTextForeground(wxColour("#101010"));
    dc.DrawText(text_, at + wxPoint(1, 1));  // a shadow, for white text on any colour
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(text_, at);
}

}  // namespace vexlo::flashing
