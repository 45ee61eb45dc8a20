/*
 * Joins the extremes of two boxes and words them as a line for the file or for display.
 */
#include "gcode/bounds_box.h"

#include "gcode/number_format.h"

namespace vexlo::gcode {

void BoundsBox::merge(const BoundsBox& other) {
    // Going through addX means a merge can only widen: a greatest X of 20 replaces 10, while 5
    // leaves it. Extremes never set are skipped.
    for (const auto* x : {&other.minX_, &other.maxX_}) {
        if (*x)
            addX(**x);
    }
    for (const auto* y : {&other.minY_, &other.maxY_}) {
        if (*y)
            addY(**y);
    }
}

std::string BoundsBox::fileLine() const {
    return "; Vexlo Bounds: X" + formatExtreme(minX_) + " Y" + formatExtreme(minY_) + " to X" +
           formatExtreme(maxX_) + " Y" + formatExtreme(maxY_);
}

std::string BoundsBox::displayText() const {
    return "; Vexlo Bounds: X" + formatExtreme(minX_) + "  Y" + formatExtreme(minY_) + "  to  X" +
           formatExtreme(maxX_) + "  Y" + formatExtreme(maxY_);
}

}  // namespace vexlo::gcode
