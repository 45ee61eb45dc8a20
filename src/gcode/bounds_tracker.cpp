/*
 * Follows G-code lines one at a time, keeping the modal state and widening the X and Y bounds by
 * each line's end point and by the bulge of arcs. A tracker begun mid-program holds its state as
 * empty optionals; arcs that need a missing value wait in pending_, and guesses are recorded as
 * flags. Once the state at its first line is known, canFinish() tells whether those guesses hold,
 * finish() works off the waiting arcs, and state() yields the start for the lines that follow.
 */
#include "gcode/bounds_tracker.h"

#include <cmath>

#include "gcode/arc_extent.h"

namespace vexlo::gcode {

namespace {

// These index position_, ModalState::position and the end points alike, so their order must match
// the letters array in addLine().
constexpr int kX = 0, kY = 1, kZ = 2;
// Beyond this many pending arcs a resumed tracker gives up; its lines are then followed again.
constexpr std::size_t kMostPending = 4096;

struct PlaneAxes {
    int first, second;                 // machine axes of the plane's two axes
    Letter firstOffset, secondOffset;  // the centre offset words of the plane's axes
};

// The order of the two axes matters: ZX lists Z first, so that clockwise keeps its G-code meaning,
// seen from the positive end of the third axis.
PlaneAxes axesOf(Plane plane) {
    switch (plane) {
        case Plane::ZX:
            return {kZ, kX, Letter::K, Letter::I};
        case Plane::YZ:
            return {kY, kZ, Letter::J, Letter::K};
        case Plane::XY:
        default:
            return {kX, kY, Letter::I, Letter::J};
    }
}

}  // namespace

// A cheap test that spares addArc() the exact arc. With bounds of 0 to 20 on both axes, a circle
// round (10, 10) of radius 5 spans 5 to 15 and passes.
bool BoundsTracker::circleWithinBox(PlanePoint centre, double radius,
                                    const int (&machineAxis)[2]) const {
    if (!std::isfinite(radius))
        return false;
    const double centres[2] = {centre.a, centre.b};
    for (int planeAxis = 0; planeAxis < 2; ++planeAxis) {
        int axis = machineAxis[planeAxis];
        // The box holds no Z extremes, so a circle in the ZX or YZ plane is judged on its other
        // axis alone.
        if (axis == kZ)
            continue;
        const std::optional<double>& least = axis == kX ? box_.minX() : box_.minY();
        const std::optional<double>& greatest = axis == kX ? box_.maxX() : box_.maxY();
        // Written as a negated "inside" test so that a NaN centre, for which each comparison is
        // false, counts as not within.
        if (!(centres[planeAxis] - radius >= least.value_or(0.0) &&
              centres[planeAxis] + radius <= greatest.value_or(0.0)))
            return false;
    }
    return true;
}

// The member defaults describe the start of a program, so each one must be emptied here; an empty
// optional is what marks a value as unknown.
BoundsTracker BoundsTracker::resumingUnknownState() {
    BoundsTracker tracker;
    tracker.motion_.reset();
    tracker.plane_.reset();
    tracker.distance_.reset();
    tracker.rapid_.reset();
    for (auto& axis : tracker.position_)
        axis.reset();
    return tracker;
}

// With every value known from the first line, no arc is put off and no guess flag is set.
BoundsTracker BoundsTracker::startingIn(const ModalState& state) {
    BoundsTracker tracker;
    tracker.motion_ = state.motion;
    tracker.plane_ = state.plane;
    tracker.distance_ = state.distance;
    tracker.rapid_ = state.rapid;
    for (int axis = 0; axis < 3; ++axis)
        tracker.position_[axis] = state.position[axis];
    return tracker;
}

void BoundsTracker::addLine(std::string_view line) {
    LineWords words = readLineWords(line);
    // The distance word is applied before the axis words are read, so a G91 governs the
    // coordinates on its own line.
    if (words.distance)
        distance_ = words.distance;
    // The point the line goes to; the axis words of G10, G28, G30 and G92 are taken as written.
    const bool anyAxis = words.has(Letter::X) || words.has(Letter::Y) || words.has(Letter::Z);
    // The words are taken as absolute below; the flag lets canFinish() reject that if the lines
    // really began in relative mode.
    if (anyAxis && !words.axesNotMotion && !distance_)
        guessedAbsolute_ = true;
    const bool relative = !words.axesNotMotion && distance_ == Distance::Relative;
    std::optional<double> end[3];
    const Letter letters[3] = {Letter::X, Letter::Y, Letter::Z};
    for (int axis = 0; axis < 3; ++axis) {
        // In relative mode with X at 10, a word X5 gives an end of 15. An axis without a word
        // stays empty, and so does one whose start is unknown.
        std::optional<double> word = words[letters[axis]];
        if (!word || !relative)
            end[axis] = word;
        else if (position_[axis])
            end[axis] = *position_[axis] + *word;
        else
            needsStart_ = true;
    }
    const std::optional<double>&x = end[kX], &y = end[kY];
    if (x)
        box_.addX(*x);
    if (y)
        box_.addY(*y);
    // Motion and plane words are also taken in before the arc test, since they apply to the line
    // they stand on. An empty motion_ differs from Linear, so an unknown mode still counts as a
    // possible arc.
    if (words.motion) {
        motion_ = words.motion;
        rapid_ = words.rapid;
    }
    if (words.plane)
        plane_ = words.plane;

    // Only a line with a radius or a centre offset and an axis word can be an arc.
    bool maybeArc = !words.axesNotMotion && motion_ != Motion::Linear &&
                    (words.has(Letter::R) || words.has(Letter::I) || words.has(Letter::J) ||
                     words.has(Letter::K)) &&
                    anyAxis;
    if (maybeArc) {
        Plane plane = plane_.value_or(Plane::XY);
        PlaneAxes axes = axesOf(plane);
        if (motion_ && position_[axes.first] && position_[axes.second]) {
            // The arc is about to be followed in XY on a guess, which canFinish() checks later.
            guessedPlane_ = guessedPlane_ || !plane_;
            // The zeros can only stand in for the axis outside the plane, which addArc() doesn't
            // read.
            double start[3] = {position_[kX].value_or(0.0), position_[kY].value_or(0.0),
                               position_[kZ].value_or(0.0)};
            addArc(words, end, *motion_, plane, start);
        } else if (pending_.size() < kMostPending) {
            // Unknown values are stored empty rather than guessed, for finish() to fill in. The
            // end point is already in the box, so only the bulge is outstanding.
            pending_.push_back({words,
                                {end[0], end[1], end[2]},
                                motion_,
                                plane_,
                                {position_[0], position_[1], position_[2]}});
        } else {
            tooManyPending_ = true;
        }
    }

    if (drawing_ && !words.axesNotMotion && (words.has(Letter::X) || words.has(Letter::Y)) &&
        !needsStart_)
        addMove(words, end);
    // Positions move on only after the arc and the drawing are handled, because an arc starts
    // where the previous line ended.
    for (int axis = 0; axis < 3; ++axis) {
        if (words.has(letters[axis]))
            position_[axis] = end[axis];  // unknown after a relative move from an unknown place
    }
}

// A guess does no harm if the real start agrees with it: arcs followed in XY stand when
// start.plane is XY. Dropped arcs and relative moves from an unknown place can't be made good.
bool BoundsTracker::canFinish(const ModalState& start) const {
    return !tooManyPending_ && !needsStart_ && !(guessedPlane_ && start.plane != Plane::XY) &&
           !(guessedAbsolute_ && start.distance != Distance::Absolute);
}

namespace {

// The kind of a move in the motion mode of the state; whether an arc lies in the XY plane is
// told by the move itself (see addMove).
MoveKind moveKindIn(const ModalState& state) {
    if (state.motion == Motion::Linear)
        return state.rapid ? MoveKind::Rapid : MoveKind::Cut;
    return state.motion == Motion::ClockwiseArc ? MoveKind::ClockwiseArc
                                                : MoveKind::CounterClockwiseArc;
}

float asFloat(const std::optional<double>& value) {
    return value ? static_cast<float>(*value) : PathMove::kNone;
}

}  // namespace

// An axis without a word keeps the head's last coordinate, or kNone if that is unknown too.
void BoundsTracker::addMove(const LineWords& words, const std::optional<double> (&end)[3]) {
    PathMove move;
    move.x = asFloat(end[kX] ? end[kX] : position_[kX]);
    move.y = asFloat(end[kY] ? end[kY] : position_[kY]);
    // An arc is drawn as one only in the XY plane; taken to be there before any plane word.
    const bool xyArc = (words.has(Letter::I) || words.has(Letter::J) || words.has(Letter::R)) &&
                       plane_.value_or(Plane::XY) == Plane::XY;
    if (xyArc && !plane_ && motion_ != Motion::Linear)
        guessedPlane_ = true;
    if (!motion_ || (*motion_ == Motion::Linear && !rapid_)) {
        move.kind = MoveKind::Unknown;  // an arc if the mode it started in is one and xyArc
    } else if (*motion_ == Motion::Linear) {
        move.kind = *rapid_ ? MoveKind::Rapid : MoveKind::Cut;
    } else if (xyArc) {
        move.kind = *motion_ == Motion::ClockwiseArc ? MoveKind::ClockwiseArc
                                                     : MoveKind::CounterClockwiseArc;
    } else {
        // An arc outside XY, or one without I, J or R, is drawn as a straight cut to its end.
        move.kind = MoveKind::Cut;
    }
    // An undecided move keeps its arc words as well, since the starting mode may yet make it an
    // arc.
    if ((move.kind == MoveKind::Unknown && xyArc) || move.isArc()) {
        move.i = asFloat(words[Letter::I]);
        move.j = asFloat(words[Letter::J]);
        move.r = asFloat(words[Letter::R]);
    }
    path_.add(move);
}

// Call only when canFinish() accepts the same start. Clearing pending_ at the end keeps a second
// call from following the arcs again.
void BoundsTracker::finish(const ModalState& start) {
    path_.resolveStart(moveKindIn(start), static_cast<float>(start.position[kX]),
                       static_cast<float>(start.position[kY]));
    for (const PendingArc& arc : pending_) {
        Motion motion = arc.motion.value_or(start.motion);
        // The starting mode shows this was a straight move, whose end point addLine() has already
        // added.
        if (motion == Motion::Linear)
            continue;
        double from[3];
        for (int axis = 0; axis < 3; ++axis)
            from[axis] = arc.start[axis].value_or(start.position[axis]);
        addArc(arc.words, arc.end, motion, arc.plane.value_or(start.plane), from);
    }
    pending_.clear();
}

// A value the lines never set is passed through from start: after a lone absolute X5, X is 5 and Y
// is start's. Rely on it only if canFinish(start) holds, as an unresolved relative move also
// leaves its axis empty.
ModalState BoundsTracker::state(const ModalState& start) const {
    ModalState state;
    state.motion = motion_.value_or(start.motion);
    state.plane = plane_.value_or(start.plane);
    state.distance = distance_.value_or(start.distance);
    state.rapid = rapid_.value_or(start.rapid);
    for (int axis = 0; axis < 3; ++axis)
        state.position[axis] = position_[axis].value_or(start.position[axis]);
    return state;
}

// Adds only the bulge. A clockwise arc from (0, 0) to (10, 0) with I5 has its centre at (5, 0) and
// radius 5, so it rises to Y 5, which neither end shows.
void BoundsTracker::addArc(const LineWords& words, const std::optional<double> (&end)[3],
                           Motion motion, Plane plane, const double (&start)[3]) {
    PlaneAxes axes = axesOf(plane);
    const std::optional<double>(&axisWords)[3] = end;
    // An arc needs an end word in its plane, and a radius or a centre offset.
    if (!axisWords[axes.first] && !axisWords[axes.second])
        return;

    bool clockwise = motion == Motion::ClockwiseArc;
    PlanePoint from{start[axes.first], start[axes.second]};
    PlanePoint to{axisWords[axes.first].value_or(from.a), axisWords[axes.second].value_or(from.b)};
    PlanePoint centre;
    // A radius word wins over centre offsets when a line has both.
    if (std::optional<double> radius = words[Letter::R]) {
        if (!arcCentreFromRadius(from, to, *radius, clockwise, centre))
            return;
    } else {
        std::optional<double> firstOffset = words[axes.firstOffset];
        std::optional<double> secondOffset = words[axes.secondOffset];
        if (!firstOffset && !secondOffset)
            return;
        // Offsets count from the arc's start, and a missing one is zero.
        centre = {from.a + firstOffset.value_or(0.0), from.b + secondOffset.value_or(0.0)};
    }

    int machineAxis[2] = {axes.first, axes.second};
    if (circleWithinBox(centre, std::hypot(from.a - centre.a, from.b - centre.b), machineAxis))
        return;  // no point of the arc can widen the bounds
    arcReaches(from, to, centre, clockwise, [&](int planeAxis, double value) {
        // Plane axis 0 or 1 is turned back into a machine axis; values on Z are dropped.
        int axis = machineAxis[planeAxis];
        if (axis == kX)
            box_.addX(value);
        if (axis == kY)
            box_.addY(value);
    });
}

}  // namespace vexlo::gcode
