#pragma once

#include <wx/grid.h>

#include <vector>

namespace vexlo::params {

/// @brief The parameter grid: the last column takes the width the others leave (never a
/// horizontal scroll bar), each row is as tall as its wrapped texts, and the wheel moves one row
/// per notch.
class SettingsGrid : public wxGrid {
  public:
    /// @brief The grid with rows x widths.size() columns of those widths (logical pixels); the
    /// last width is the least the last column gets.
    SettingsGrid(wxWindow* parent, int rows, std::vector<int> widths);

    /// @brief Fits the last column to the width and the rows to their texts.
    void fitToWidth();
    /// @brief Scrolls so that the row (clamped to the grid) is the first one in view.
    void scrollToRow(int row);
    /// @brief The first row in view.
    int firstRowInView() const;

  private:
    void onSize(wxSizeEvent& event);
    void onWheel(wxMouseEvent& event);

    std::vector<int> widths_;
    int fittedWidth_ = -1;
    int wheelRest_ = 0;
};

}  // namespace vexlo::params
