#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "gcode/arc_extent.h"
#include "gcode/bounds_box.h"
#include "gcode/gcode_words.h"
#include "gcode/job_path.h"

namespace vexlo::gcode {

/// @brief The modal state the bounds depend on: motion mode, arc plane, distance mode, last X, Y
/// and Z.
struct ModalState {
    Motion motion = Motion::Linear;
    Plane plane = Plane::XY;
    Distance distance = Distance::Absolute;
    bool rapid = true;  ///< the straight motion mode is G0 (as at power-up)
    double position[3] = {0.0, 0.0, 0.0};
};

/// @brief Follows a G-code program line by line and widens its bounds.
///
/// Every move widens the bounds by the point it goes to: its X and Y words as written after G90
/// (the start), added to where the head is after G91 (arc centres are relative either way). Arcs
/// (G2/G3, modal too) also widen them by the points where they bulge beyond their ends; for that
/// the tracker keeps the motion mode, the arc plane, the distance mode and the last X, Y and Z.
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
    /// @brief The moves followed so far, reduced to the budget.
    const JobPath& path() const { return path_; }
    void setPathBudget(std::size_t budget) { path_.setBudget(budget); }
    /// @brief Leaves the path empty, for a scan whose job nobody draws.
    void skipPath() { drawing_ = false; }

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
        std::optional<double> end[3];
        std::optional<Motion> motion;
        std::optional<Plane> plane;
        std::optional<double> start[3];
    };

    void addArc(const LineWords& words, const std::optional<double> (&end)[3], Motion motion,
                Plane plane, const double (&start)[3]);
    // Whether the whole circle lies within the bounds so far, on the machine axes X and Y of the
    // plane's axes.
    bool circleWithinBox(PlanePoint centre, double radius, const int (&machineAxis)[2]) const;

    void addMove(const LineWords& words, const std::optional<double> (&end)[3]);

    BoundsBox box_;
    JobPath path_;
    std::optional<bool> rapid_ = true;
    std::optional<Motion> motion_ = Motion::Linear;
    std::optional<Plane> plane_ = Plane::XY;
    std::optional<Distance> distance_ = Distance::Absolute;
    std::optional<double> position_[3] = {0.0, 0.0, 0.0};
    std::vector<PendingArc> pending_;
    bool tooManyPending_ = false;
    bool guessedPlane_ = false;     // arcs were followed in the XY plane before any plane word
    bool guessedAbsolute_ = false;  // moves were taken as absolute before any distance word
    bool needsStart_ = false;       // a relative move from a position not known yet
    bool drawing_ = true;
};

}  // namespace vexlo::gcode
