#include "params/settings_grid.h"

#include <wx/settings.h>

#include <algorithm>

namespace vexlo::params {

SettingsGrid::SettingsGrid(wxWindow* parent, int rows, std::vector<int> widths)
    : wxGrid(parent, wxID_ANY), widths_(std::move(widths)) {
    CreateGrid(rows, static_cast<int>(widths_.size()));
    SetDefaultRenderer(new wxGridCellAutoWrapStringRenderer);
    SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    for (std::size_t column = 0; column < widths_.size(); ++column)
        SetColSize(static_cast<int>(column), FromDIP(widths_[column]));
    // Scrolled by pixels, so that a row can be brought exactly to the top.
    SetScrollLineY(1);
    SetScrollLineX(1);
    Bind(wxEVT_SIZE, &SettingsGrid::onSize, this);
    GetGridWindow()->Bind(wxEVT_MOUSEWHEEL, &SettingsGrid::onWheel, this);
}

void SettingsGrid::fitToWidth() {
    const int last = static_cast<int>(widths_.size()) - 1;
    int others = GetRowLabelSize();
    for (int column = 0; column < last; ++column)
        others += GetColSize(column);
    // The vertical scroll bar is counted always: the rows rarely all fit.
    const int room = GetClientSize().x - others -
                     wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) - FromDIP(2);
    const int width = std::max(FromDIP(widths_[last]) / 2, room);
    if (width == fittedWidth_)
        return;
    fittedWidth_ = width;
    BeginBatch();
    SetColSize(last, width);
    const int least = GetCharHeight() + FromDIP(12);
    for (int row = 0; row < GetNumberRows(); ++row) {
        AutoSizeRow(row, false);
        SetRowSize(row, std::max(least, GetRowSize(row) + FromDIP(8)));
    }
    EndBatch();
}

int SettingsGrid::firstRowInView() const {
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    int pixelsX = 0, pixelsY = 0;
    GetScrollPixelsPerUnit(&pixelsX, &pixelsY);
    const int row = YToRow(y * std::max(1, pixelsY), true);
    return row == wxNOT_FOUND ? 0 : row;
}

void SettingsGrid::scrollToRow(int row) {
    row = std::clamp(row, 0, std::max(0, GetNumberRows() - 1));
    int pixelsX = 0, pixelsY = 0;
    GetScrollPixelsPerUnit(&pixelsX, &pixelsY);
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    Scroll(x, GetRowTop(row) / std::max(1, pixelsY));
}

void SettingsGrid::onSize(wxSizeEvent& event) {
    event.Skip();
    fitToWidth();
}

void SettingsGrid::onWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() == 0) {
        event.Skip();
        return;
    }
    // One row per notch; touchpads send parts of a notch, which add up.
    wheelRest_ += event.GetWheelRotation();
    const int notches = wheelRest_ / event.GetWheelDelta();
    wheelRest_ -= notches * event.GetWheelDelta();
    if (notches != 0)
        scrollToRow(firstRowInView() - notches);
}

}  // namespace vexlo::params
