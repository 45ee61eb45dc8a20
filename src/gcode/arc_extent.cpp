#include "gcode/arc_extent.h"

#include <cmath>
#include <numbers>

namespace vexlo::gcode {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// An end closer than this (radians) to the start counts as a full turn, as Grbl does.
constexpr double kFullTurnEpsilon = 5e-7;
// A quarter point this close to an end is that end, which its own coordinate words already give.
constexpr double kEndEpsilon = 1e-9;

}  // namespace

void arcReaches(PlanePoint start, PlanePoint end, PlanePoint centre, bool clockwise,
                const std::function<void(int, double)>& reach) {
    double sa = start.a - centre.a, sb = start.b - centre.b;
    double ea = end.a - centre.a, eb = end.b - centre.b;
    double radius = std::hypot(sa, sb);
    if (!(radius > 0.0) || !std::isfinite(radius))
        return;

    // Signed angle from the start vector to the end vector, then the travel in the direction.
    double travel = std::atan2(sa * eb - sb * ea, sa * ea + sb * eb);
    if (clockwise) {
        if (travel >= -kFullTurnEpsilon)
            travel -= kTwoPi;
    } else {
        if (travel <= kFullTurnEpsilon)
            travel += kTwoPi;
    }
    double sweep = std::fabs(travel);
    double startAngle = std::atan2(sb, sa);

    for (int quarter = 0; quarter < 4; ++quarter) {
        double angle = quarter * (std::numbers::pi / 2.0);
        double along = clockwise ? startAngle - angle : angle - startAngle;
        along = std::fmod(along, kTwoPi);
        if (along < 0.0)
            along += kTwoPi;
        if (along <= kEndEpsilon || along >= sweep - kEndEpsilon)
            continue;
        switch (quarter) {
            case 0:
                reach(0, centre.a + radius);
                break;
            case 1:
                reach(1, centre.b + radius);
                break;
            case 2:
                reach(0, centre.a - radius);
                break;
            default:
                reach(1, centre.b - radius);
                break;
        }
    }
}

bool arcCentreFromRadius(PlanePoint start, PlanePoint end, double radius, bool clockwise,
                         PlanePoint& centre) {
    double da = end.a - start.a, db = end.b - start.b;
    double chord = std::hypot(da, db);
    if (!(chord > 0.0) || !std::isfinite(chord) || !std::isfinite(radius))
        return false;
    // Distance of the centre from the chord's middle, to the right of the chord when going
    // clockwise along the shorter arc.
    double rest = radius * radius - chord * chord / 4.0;
    double offset = rest > 0.0 ? std::sqrt(rest) : 0.0;
    if (!clockwise)
        offset = -offset;
    if (radius < 0.0)
        offset = -offset;
    // Right-hand normal of the chord direction (da, db) is (db, -da).
    centre.a = start.a + da / 2.0 + offset * db / chord;
    centre.b = start.b + db / 2.0 - offset * da / chord;
    return true;
}

}  // namespace vexlo::gcode
