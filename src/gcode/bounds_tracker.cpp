#include "gcode/bounds_tracker.h"

#include "gcode/arc_extent.h"

namespace vexlo::gcode {

namespace {

constexpr int kX = 0, kY = 1, kZ = 2;

struct PlaneAxes {
    int first, second;  // machine axes of the plane's two axes
    std::optional<double> LineWords::*firstOffset;
    std::optional<double> LineWords::*secondOffset;
};

PlaneAxes axesOf(Plane plane) {
    switch (plane) {
        case Plane::ZX:
            return {kZ, kX, &LineWords::k, &LineWords::i};
        case Plane::YZ:
            return {kY, kZ, &LineWords::j, &LineWords::k};
        case Plane::XY:
        default:
            return {kX, kY, &LineWords::i, &LineWords::j};
    }
}

}  // namespace

void BoundsTracker::addLine(std::string_view line) {
    LineWords words = readLineWords(line);
    if (words.motion)
        motion_ = *words.motion;
    if (words.plane)
        plane_ = *words.plane;
    if (words.x)
        box_.addX(*words.x);
    if (words.y)
        box_.addY(*words.y);

    double target[3] = {words.x.value_or(position_[kX]), words.y.value_or(position_[kY]),
                        words.z.value_or(position_[kZ])};
    if (motion_ != Motion::Linear && !words.axesNotMotion)
        addArc(words, target);
    for (int axis = 0; axis < 3; ++axis)
        position_[axis] = target[axis];
}

void BoundsTracker::addArc(const LineWords& words, const double (&target)[3]) {
    PlaneAxes axes = axesOf(plane_);
    const std::optional<double>* axisWords[3] = {&words.x, &words.y, &words.z};
    // An arc needs an end word in its plane, and a radius or a centre offset.
    if (!*axisWords[axes.first] && !*axisWords[axes.second])
        return;

    bool clockwise = motion_ == Motion::ClockwiseArc;
    PlanePoint start{position_[axes.first], position_[axes.second]};
    PlanePoint end{target[axes.first], target[axes.second]};
    PlanePoint centre;
    if (words.r) {
        if (!arcCentreFromRadius(start, end, *words.r, clockwise, centre))
            return;
    } else {
        const std::optional<double>& firstOffset = words.*axes.firstOffset;
        const std::optional<double>& secondOffset = words.*axes.secondOffset;
        if (!firstOffset && !secondOffset)
            return;
        centre = {start.a + firstOffset.value_or(0.0), start.b + secondOffset.value_or(0.0)};
    }

    int machineAxis[2] = {axes.first, axes.second};
    arcReaches(start, end, centre, clockwise, [&](int planeAxis, double value) {
        int axis = machineAxis[planeAxis];
        if (axis == kX)
            box_.addX(value);
        if (axis == kY)
            box_.addY(value);
    });
}

}  // namespace vexlo::gcode
