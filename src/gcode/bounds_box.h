#pragma once

#include <optional>
#include <string>

namespace vexlo::gcode {

/// @brief The four extremes of a job (least and greatest X and Y) and the bounds line.
///
/// Each extreme starts as the integer 0 (an empty optional) and becomes a double once a
/// coordinate beyond it is seen, so a job that never goes below zero keeps its least values "0".
class BoundsBox {
  public:
    void addX(double x) { widen(minX_, maxX_, x); }
    void addY(double y) { widen(minY_, maxY_, y); }
    /// @brief Widens this box by another's extremes, as if its coordinates had come here too.
    void merge(const BoundsBox& other);

    const std::optional<double>& minX() const { return minX_; }
    const std::optional<double>& maxX() const { return maxX_; }
    const std::optional<double>& minY() const { return minY_; }
    const std::optional<double>& maxY() const { return maxY_; }

    /// @brief The bounds line without its line end: "; Vexlo Bounds: Y0 to X120.5 Y80.25".
    std::string fileLine() const;
    /// @brief The same values with doubled blanks, for the status label.
    std::string displayText() const;

  private:
    static void widen(std::optional<double>& least, std::optional<double>& greatest, double v) {
        if (v < least.value_or(0.0))
            least = v;
        if (v > greatest.value_or(0.0))
            greatest = v;
    }

    std::optional<double> minX_, maxX_, minY_, maxY_;
};

}  // namespace vexlo::gcode
