#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>

#include "gcode/gcode_words.h"

namespace vexlo::gcode {
namespace {

// Numbers of every length up to twenty digits, with and without a fraction, read in the middle
// of a line (where the digits are read eight bytes at a time) and at its end: each gives the
// double that from_chars reads, and the first word of a letter counts.
TEST(GcodeWords, NumbersOfEveryLengthReadAsFromChars) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int integerDigits = 0; integerDigits <= 20; ++integerDigits) {
        for (int fractionDigits = 0; fractionDigits <= 20; ++fractionDigits) {
            if (integerDigits + fractionDigits == 0)
                continue;
            std::string number = integerDigits % 2 == 0 ? "-" : "";
            for (int i = 0; i < integerDigits; ++i)
                number += static_cast<char>('0' + digit(random));
            if (fractionDigits > 0 || integerDigits % 3 == 0)
                number += '.';
            for (int i = 0; i < fractionDigits; ++i)
                number += static_cast<char>('0' + digit(random));
            double expected = 0.0;
            std::from_chars(number.data(), number.data() + number.size(), expected);

            for (const std::string& line :
                 {"G1 X" + number + " Y" + number + " F3000 S1000 ; pad",
                  "x" + number + "y" + number, "G1 Y" + number + " X" + number + " X7"}) {
                LineWords words = readLineWords(line);
                ASSERT_TRUE(words[Letter::X].has_value()) << line;
                EXPECT_EQ(*words[Letter::X], expected) << line;
                EXPECT_EQ(*words[Letter::Y], expected) << line;
                EXPECT_FALSE(words[Letter::Z].has_value()) << line;
            }
        }
    }
}

TEST(GcodeWords, GCodesAndOtherLettersBesideDigitRuns) {
    LineWords words = readLineWords("G02 F12345678 X1 S99999999Y2 G17");
    EXPECT_EQ(words.motion, Motion::ClockwiseArc);
    EXPECT_EQ(words.plane, Plane::XY);
    EXPECT_EQ(words[Letter::X], 1.0);
    EXPECT_EQ(words[Letter::Y], 2.0);
    EXPECT_FALSE(words[Letter::I].has_value());
    EXPECT_EQ(readLineWords("G3.0 X5").motion, Motion::CounterClockwiseArc);
    EXPECT_FALSE(readLineWords("G2.5 X5").motion.has_value());
    EXPECT_EQ(readLineWords("X5 G3").motion, Motion::CounterClockwiseArc);
    EXPECT_EQ(readLineWords("G2X5").motion, Motion::ClockwiseArc);
    EXPECT_FALSE(readLineWords("G2e1 X5").motion.has_value());  // a number with an exponent
    EXPECT_EQ(readLineWords("G1 G21").motion, Motion::Linear);
}

}  // namespace
}  // namespace vexlo::gcode
