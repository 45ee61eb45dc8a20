#pragma once

#include <string_view>

#include "gcode/bounds_box.h"
#include "gcode/gcode_words.h"

namespace vexlo::gcode {

/// @brief Follows a G-code program line by line and widens its bounds.
///
/// Every X and Y word widens the bounds by its value as written (coordinates are taken as
/// absolute). Arcs (G2/G3, modal too) also widen them by the points where they bulge beyond their
/// ends; for that the tracker keeps the motion mode, the arc plane and the last X, Y and Z.
class BoundsTracker {
  public:
    /// @brief Takes one line, without its line end.
    void addLine(std::string_view line);
    const BoundsBox& box() const { return box_; }

  private:
    void addArc(const LineWords& words, const double (&target)[3]);

    BoundsBox box_;
    Motion motion_ = Motion::Linear;
    Plane plane_ = Plane::XY;
    double position_[3] = {0.0, 0.0, 0.0};
};

}  // namespace vexlo::gcode
