#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo::gcode {

/// @brief The motion modes that matter for the bounds.
enum class Motion : std::uint8_t { Linear, ClockwiseArc, CounterClockwiseArc };

/// @brief The arc planes: G17 (XY), G18 (ZX), G19 (YZ).
enum class Plane : std::uint8_t { XY, ZX, YZ };

/// @brief The distance modes: G90 (absolute), G91 (relative to where the head is).
enum class Distance : std::uint8_t { Absolute, Relative };

/// @brief The letters whose words carry a value the bounds need.
enum class Letter : std::uint8_t { X, Y, Z, I, J, K, R };

/// @brief The words of one G-code line that the bounds need; each letter's first word counts.
struct LineWords {
    /// @brief The value of the letter's word, if the line has one.
    std::optional<double> operator[](Letter letter) const {
        if (!has(letter))
            return std::nullopt;
        return values[static_cast<int>(letter)];
    }
    bool has(Letter letter) const { return (present & bit(letter)) != 0; }
    /// @brief Gives the letter its value, unless an earlier word gave it one.
    void setFirst(Letter letter, double value) {
        if (has(letter))
            return;
        values[static_cast<int>(letter)] = value;
        present |= bit(letter);
    }

    // Kept compact (no std::optional per letter): a line's words start empty at little cost.
    double values[7] = {};
    std::uint8_t present = 0;      ///< a bit per Letter
    std::optional<Motion> motion;  ///< G0/G1 (and other straight motions), G2, G3
    bool rapid = false;            ///< the motion word is G0
    std::optional<Plane> plane;
    std::optional<Distance> distance;
    bool axesNotMotion = false;  ///< G10, G28, G30 or G92: the axis words are no move target

  private:
    static std::uint8_t bit(Letter letter) {
        return static_cast<std::uint8_t>(1u << static_cast<int>(letter));
    }
};

/// @brief Reads a line as a G-code reader does: comments (";" to the end, "(...)") are dropped,
/// and a word is a letter (either case) followed by a decimal number, with blanks allowed in
/// between. Letters without a number (as in "$X" or words of a message) give nothing.
LineWords readLineWords(std::string_view line);

}  // namespace vexlo::gcode
