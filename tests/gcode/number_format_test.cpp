#include "gcode/number_format.h"

#include <gtest/gtest.h>

#include <optional>

#include "gcode/bounds_box.h"

namespace vexlo::gcode {
namespace {

TEST(NumberFormat, ShortestTextThatReadsBackAsTheSameDouble) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {10.0, "10.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {1.5e+16, "1.5e+16"},
        {100.0 / 3.0, "33.333333333333336"},
        {200.0 / 3.0, "66.66666666666667"},
        {0.0, "0.0"},
        {-5.0, "-5.0"},
        {120.5, "120.5"},
        {0.0001, "0.0001"},  // smallest magnitude still without exponent
        {-0.00001234, "-1.234e-05"},
        {1e16, "1e+16"},                             // first magnitude with exponent
        {9999999999999998.0, "9999999999999998.0"},  // largest double below it
        {1e15, "1000000000000000.0"},
        {123456.789, "123456.789"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e100, "1e+100"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
    }
}

TEST(NumberFormat, AnUntouchedExtremeIsTheIntegerZero) {
    EXPECT_EQ(formatExtreme(std::nullopt), "0");
    EXPECT_EQ(formatExtreme(0.5), "0.5");

    BoundsBox box;
    box.addX(-5);
    box.addX(120.5);
    box.addY(80.25);
    box.addY(0);  // zero itself changes no extreme
    EXPECT_EQ(box.fileLine(), "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25");
    EXPECT_EQ(box.displayText(), "; Vexlo Bounds: X-5.0  Y0  to  X120.5  Y80.25");
}

TEST(NumberFormat, ProgressLabels) {
    // Whole percentages, rounded down: 100 only at the end.
    EXPECT_EQ(progressLabel("转换", 0, 30000), "转换0%...");
    EXPECT_EQ(progressLabel("转换", 10000, 30000), "转换33%...");
    EXPECT_EQ(progressLabel("Save", 20000, 30000), "Save66%...");
    EXPECT_EQ(progressLabel("Save", 999999, 1000000), "Save99%...");
    EXPECT_EQ(progressLabel("Save", 0, 0), "Save0%...");
}

}  // namespace
}  // namespace vexlo::gcode
