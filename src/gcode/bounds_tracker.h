#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "gcode/arc_extent.h"
#include "gcode/bounds_box.h"
#include "gcode/gcode_words.h"

namespace vexlo::gcode {

/// @brief The modal state the bounds depend on: motion mode, arc plane, last X, Y and Z.
struct ModalState {
    Motion motion = Motion::Linear;
    Plane plane = Plane::XY;
    double position[3] = {0.0, 0.0, 0.0};
};

/// @brief Follows a G-code program line by line and widens its bounds.
///
/// Every X and Y word widens the bounds by its value as written (coordinates are taken as
/// absolute). Arcs (G2/G3, modal too) also widen them by the points where they bulge beyond their
/// ends; for that the tracker keeps the motion mode, the arc plane and the last X, Y and Z.
///
/// A tracker may also start in the middle of a program, with the state there unknown: it then
/// keeps the few arcs that depend on that state until finish() is given it.
class BoundsTracker {
  public:
    /// @brief A tracker at the start of a program.
    BoundsTracker() = default;
    /// @brief A tracker for lines in the middle of a program, whose state is not known yet.
    static BoundsTracker resumingUnknownState();
    /// @brief A tracker for lines that follow where the state is known.
    static BoundsTracker startingIn(const ModalState& state);

    /// @brief Takes one line, without its line end.
    void addLine(std::string_view line);
    const BoundsBox& box() const { return box_; }

    /// @brief A tracker that resumed in the middle: whether finish() can complete it with the
    /// state where it started, or its lines must be followed again from that state.
    bool canFinish(const ModalState& start) const;
    /// @brief Completes a resumed tracker with the state where it started (see canFinish).
    void finish(const ModalState& start);
    /// @brief The state after the last line, given the state where the tracker started.
    ModalState state(const ModalState& start = {}) const;

  private:
    // An arc met while part of the state was still unknown.
    struct PendingArc {
        LineWords words;
        std::optional<Motion> motion;
        std::optional<Plane> plane;
        std::optional<double> start[3];
    };

    void addArc(const LineWords& words, Motion motion, Plane plane, const double (&start)[3]);
    // Whether the whole circle lies within the bounds so far, on the machine axes X and Y of the
    // plane's axes.
    bool circleWithinBox(PlanePoint centre, double radius, const int (&machineAxis)[2]) const;

    BoundsBox box_;
    std::optional<Motion> motion_ = Motion::Linear;
    std::optional<Plane> plane_ = Plane::XY;
    std::optional<double> position_[3] = {0.0, 0.0, 0.0};
    std::vector<PendingArc> pending_;
    bool tooManyPending_ = false;
    bool guessedPlane_ = false;  // arcs were followed in the XY plane before any plane word
};

}  // namespace vexlo::gcode
