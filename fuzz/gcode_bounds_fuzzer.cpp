// G-code lines: the word scanner and the bounds tracker, arcs of any radius and centre included.
// The bounds stay finite, and a program tracked in two parts (the second resumed with the state
// unknown, as the threads of a scan do) gives the bounds of the program tracked at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "gcode/bounds_tracker.h"
#include "gcode/gcode_words.h"

using namespace vexlo::gcode;

namespace {

// Cuts at each CR or LF by itself, so a CRLF pair leaves an empty line between: "G0\r\nG1" gives
// "G0", "" and "G1". A line end at the very end adds no further line. The lines are views into the
// text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void checkFinite(const BoundsBox& box) {
    // Each extreme is an optional, so one that was not set passes.
    for (const auto* extreme : {&box.minX(), &box.maxX(), &box.minY(), &box.maxY()}) {
        FUZZ_CHECK(!*extreme || std::isfinite(**extreme), "bounds stay finite");
    }
}

// Compares exactly, with no tolerance; two unset extremes count as equal.
bool sameBox(const BoundsBox& a, const BoundsBox& b) {
    return a.minX() == b.minX() && a.maxX() == b.maxX() && a.minY() == b.minY() &&
           a.maxY() == b.maxY();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The provider takes integers from the end of the input, so the G-code text starts at its
    // first byte.
    const std::size_t splitAt = input.ConsumeIntegral<std::uint16_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::vector<std::string_view> lines = splitLines(text);

    BoundsTracker whole;
    for (std::string_view line : lines) {
        LineWords words = readLineWords(line);
        for (int letter = 0; letter < 7; ++letter) {
            auto value = words[static_cast<Letter>(letter)];
            FUZZ_CHECK(!value || std::isfinite(*value), "word values are finite");
        }
        whole.addLine(line);
    }
    checkFinite(whole.box());
    whole.box().fileLine();

    // Taken modulo one more than the line count, so either part may be empty: with 3 lines, 7
    // gives 3 and the first part gets them all, while 4 gives 0.
    const std::size_t cut = lines.empty() ? 0 : splitAt % (lines.size() + 1);
    BoundsTracker first;
    BoundsTracker second = BoundsTracker::resumingUnknownState();
    for (std::size_t i = 0; i < lines.size(); ++i)
        (i < cut ? first : second).addLine(lines[i]);
    const ModalState middle = first.state();
    // The second part has run without knowing the modes the first one ended in. If it cannot be
    // completed from them, its lines are tracked again from the cut, this time starting in those
    // modes.
    if (!second.canFinish(middle)) {
        second = BoundsTracker::startingIn(middle);
        for (std::size_t i = cut; i < lines.size(); ++i)
            second.addLine(lines[i]);
    } else {
        second.finish(middle);
    }
    // Joined only here, since the second box is settled only after finish() or the rerun.
    BoundsBox joined = first.box();
    joined.merge(second.box());
    FUZZ_CHECK(sameBox(joined, whole.box()), "tracking in two parts gives the same bounds");
    const ModalState end = second.state(middle), wholeEnd = whole.state();
    FUZZ_CHECK(end.motion == wholeEnd.motion && end.plane == wholeEnd.plane,
               "tracking in two parts ends in the same modes");
    return 0;
}
