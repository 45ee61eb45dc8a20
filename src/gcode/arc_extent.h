#pragma once

#include <functional>

namespace vexlo::gcode {

/// @brief A point in an arc's plane: first and second plane axis.
struct PlanePoint {
    double a = 0.0;
    double b = 0.0;
};

/// @brief Calls reach(axis, value) for every point where the arc from start around centre to
/// end (clockwise or not, seen with the first plane axis to the right and the second up) reaches
/// its furthest along a plane axis between its ends: axis 0 or 1, and that coordinate. An end
/// that meets the start makes a full circle; the ends themselves are not reported.
void arcReaches(PlanePoint start, PlanePoint end, PlanePoint centre, bool clockwise,
                const std::function<void(int axis, double value)>& reach);

/// @brief The centre of an arc given by its radius (the shorter arc when positive, the longer
/// when negative); a radius too short for the chord is taken as half the chord. Nothing when the
/// ends meet.
bool arcCentreFromRadius(PlanePoint start, PlanePoint end, double radius, bool clockwise,
                         PlanePoint& centre);

}  // namespace vexlo::gcode
