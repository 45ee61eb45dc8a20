#include "gcode/bounds_tracker.h"

#include <cmath>

#include "gcode/arc_extent.h"

namespace vexlo::gcode {

namespace {

constexpr int kX = 0, kY = 1, kZ = 2;
// Beyond this many pending arcs a resumed tracker gives up; its lines are then followed again.
constexpr std::size_t kMostPending = 4096;

struct PlaneAxes {
    int first, second;                 // machine axes of the plane's two axes
    Letter firstOffset, secondOffset;  // the centre offset words of the plane's axes
};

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

bool BoundsTracker::circleWithinBox(PlanePoint centre, double radius,
                                    const int (&machineAxis)[2]) const {
    if (!std::isfinite(radius))
        return false;
    const double centres[2] = {centre.a, centre.b};
    for (int planeAxis = 0; planeAxis < 2; ++planeAxis) {
        int axis = machineAxis[planeAxis];
        if (axis == kZ)
            continue;
        const std::optional<double>& least = axis == kX ? box_.minX() : box_.minY();
        const std::optional<double>& greatest = axis == kX ? box_.maxX() : box_.maxY();
        if (!(centres[planeAxis] - radius >= least.value_or(0.0) &&
              centres[planeAxis] + radius <= greatest.value_or(0.0)))
            return false;
    }
    return true;
}

BoundsTracker BoundsTracker::resumingUnknownState() {
    BoundsTracker tracker;
    tracker.motion_.reset();
    tracker.plane_.reset();
    for (auto& axis : tracker.position_)
        axis.reset();
    return tracker;
}

BoundsTracker BoundsTracker::startingIn(const ModalState& state) {
    BoundsTracker tracker;
    tracker.motion_ = state.motion;
    tracker.plane_ = state.plane;
    for (int axis = 0; axis < 3; ++axis)
        tracker.position_[axis] = state.position[axis];
    return tracker;
}

void BoundsTracker::addLine(std::string_view line) {
    LineWords words = readLineWords(line);
    std::optional<double> x = words[Letter::X], y = words[Letter::Y], z = words[Letter::Z];
    if (x)
        box_.addX(*x);
    if (y)
        box_.addY(*y);
    if (words.motion)
        motion_ = words.motion;
    if (words.plane)
        plane_ = words.plane;

    // Only a line with a radius or a centre offset and an axis word can be an arc.
    bool maybeArc = !words.axesNotMotion && motion_ != Motion::Linear &&
                    (words.has(Letter::R) || words.has(Letter::I) || words.has(Letter::J) ||
                     words.has(Letter::K)) &&
                    (x || y || z);
    if (maybeArc) {
        Plane plane = plane_.value_or(Plane::XY);
        PlaneAxes axes = axesOf(plane);
        if (motion_ && position_[axes.first] && position_[axes.second]) {
            guessedPlane_ = guessedPlane_ || !plane_;
            double start[3] = {position_[kX].value_or(0.0), position_[kY].value_or(0.0),
                               position_[kZ].value_or(0.0)};
            addArc(words, *motion_, plane, start);
        } else if (pending_.size() < kMostPending) {
            pending_.push_back(
                {words, motion_, plane_, {position_[0], position_[1], position_[2]}});
        } else {
            tooManyPending_ = true;
        }
    }

    if (x)
        position_[kX] = x;
    if (y)
        position_[kY] = y;
    if (z)
        position_[kZ] = z;
}

bool BoundsTracker::canFinish(const ModalState& start) const {
    return !tooManyPending_ && !(guessedPlane_ && start.plane != Plane::XY);
}

void BoundsTracker::finish(const ModalState& start) {
    for (const PendingArc& arc : pending_) {
        Motion motion = arc.motion.value_or(start.motion);
        if (motion == Motion::Linear)
            continue;
        double from[3];
        for (int axis = 0; axis < 3; ++axis)
            from[axis] = arc.start[axis].value_or(start.position[axis]);
        addArc(arc.words, motion, arc.plane.value_or(start.plane), from);
    }
    pending_.clear();
}

ModalState BoundsTracker::state(const ModalState& start) const {
    ModalState state;
    state.motion = motion_.value_or(start.motion);
    state.plane = plane_.value_or(start.plane);
    for (int axis = 0; axis < 3; ++axis)
        state.position[axis] = position_[axis].value_or(start.position[axis]);
    return state;
}

void BoundsTracker::addArc(const LineWords& words, Motion motion, Plane plane,
                           const double (&start)[3]) {
    PlaneAxes axes = axesOf(plane);
    const std::optional<double> axisWords[3] = {words[Letter::X], words[Letter::Y],
                                                words[Letter::Z]};
    // An arc needs an end word in its plane, and a radius or a centre offset.
    if (!axisWords[axes.first] && !axisWords[axes.second])
        return;

    bool clockwise = motion == Motion::ClockwiseArc;
    PlanePoint from{start[axes.first], start[axes.second]};
    PlanePoint to{axisWords[axes.first].value_or(from.a), axisWords[axes.second].value_or(from.b)};
    PlanePoint centre;
    if (std::optional<double> radius = words[Letter::R]) {
        if (!arcCentreFromRadius(from, to, *radius, clockwise, centre))
            return;
    } else {
        std::optional<double> firstOffset = words[axes.firstOffset];
        std::optional<double> secondOffset = words[axes.secondOffset];
        if (!firstOffset && !secondOffset)
            return;
        centre = {from.a + firstOffset.value_or(0.0), from.b + secondOffset.value_or(0.0)};
    }

    int machineAxis[2] = {axes.first, axes.second};
    if (circleWithinBox(centre, std::hypot(from.a - centre.a, from.b - centre.b), machineAxis))
        return;  // no point of the arc can widen the bounds
    arcReaches(from, to, centre, clockwise, [&](int planeAxis, double value) {
        int axis = machineAxis[planeAxis];
        if (axis == kX)
            box_.addX(value);
        if (axis == kY)
            box_.addY(value);
    });
}

}  // namespace vexlo::gcode
