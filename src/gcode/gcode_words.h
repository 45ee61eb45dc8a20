#pragma once

#include <optional>
#include <string_view>

namespace vexlo::gcode {

/// @brief The motion modes that matter for the bounds.
enum class Motion { Linear, ClockwiseArc, CounterClockwiseArc };

/// @brief The arc planes: G17 (XY), G18 (ZX), G19 (YZ).
enum class Plane { XY, ZX, YZ };

/// @brief The words of one G-code line that the bounds need; each letter's first word counts.
struct LineWords {
    std::optional<double> x, y, z, i, j, k, r;
    std::optional<Motion> motion;  ///< G0/G1 (and other straight motions), G2, G3
    std::optional<Plane> plane;
    bool axesNotMotion = false;  ///< G10, G28, G30 or G92: the axis words are no move target
};

/// @brief Reads a line as a G-code reader does: comments (";" to the end, "(...)") are dropped,
/// and a word is a letter (either case) followed by a decimal number, with blanks allowed in
/// between. Letters without a number (as in "$X" or words of a message) give nothing.
LineWords readLineWords(std::string_view line);

}  // namespace vexlo::gcode
