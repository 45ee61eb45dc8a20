#include "gcode/bounds_box.h"

#include "gcode/number_format.h"

namespace vexlo::gcode {

void BoundsBox::widen(std::optional<double>& least, std::optional<double>& greatest, double v) {
    if (v < least.value_or(0.0))
        least = v;
    if (v > greatest.value_or(0.0))
        greatest = v;
}

void BoundsBox::addX(double x) {
    widen(minX_, maxX_, x);
}

void BoundsBox::addY(double y) {
    widen(minY_, maxY_, y);
}

void BoundsBox::merge(const BoundsBox& other) {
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
