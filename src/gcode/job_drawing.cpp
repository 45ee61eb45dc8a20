/*
 * Turns the moves of a job into picture coordinates and writes the result as SVG text. layOutJob
 * fits the bounds box into the picture, then follows the head through the moves, sorting them into
 * straight segments and arcs, and adds the bounds and two corner labels. A move may leave out an
 * axis, so its start and end depend on the moves before it and the order matters. drawingAsSvg
 * works from the finished JobDrawing alone, with scaling and arc geometry already settled.
 */
#include "gcode/job_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gcode/arc_extent.h"
#include "gcode/number_format.h"

namespace vexlo::gcode {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Room around the rectangle: its corner labels above and below it, a little at the sides.
constexpr double kSideMargin = 12.0;
constexpr double kLabelMargin = 26.0;

// The angle the arc turns through from its start to its end, in its direction, in (0, 2 pi].
double arcSweep(PlanePoint start, PlanePoint end, PlanePoint centre, bool clockwise) {
    // Each atan2 lies in [-pi, pi], so the difference can be negative and needs a full turn added.
    // From pi/2 to 0 is pi/2 clockwise, but -pi/2 and so 3 pi/2 counterclockwise. Equal angles
    // give 0, which becomes a full turn.
    double from = std::atan2(start.b - centre.b, start.a - centre.a);
    double to = std::atan2(end.b - centre.b, end.a - centre.a);
    double sweep = clockwise ? from - to : to - from;
    while (sweep <= 1e-9)
        sweep += 2.0 * kPi;
    while (sweep > 2.0 * kPi)
        sweep -= 2.0 * kPi;
    return sweep;
}

std::string number(double value) {
    char text[32];
    // Rounds to hundredths of a picture unit: 12.346 becomes 12.35.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Goes character by character, so the ampersands it adds are not escaped again. Quotes pass
// unchanged: the result suits element text, not attribute values.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

}  // namespace

JobDrawing layOutJob(const JobPath& path, const BoundsBox& box, int width, int height,
                     double pixelScale) {
    JobDrawing drawing;
    drawing.width = width;
    drawing.height = height;
    // Missing extremes count as 0 for the layout only; the labels below are given the optionals
    // themselves.
    const double minX = box.minX().value_or(0.0), maxX = box.maxX().value_or(0.0);
    const double minY = box.minY().value_or(0.0), maxY = box.maxY().value_or(0.0);
    // A job without extent in one direction is drawn as a line across the middle.
    const double spanX = maxX - minX, spanY = maxY - minY;
    // At least 1 is kept, so a picture smaller than its margins still gives a positive scale.
    const double roomX = std::max(1.0, width - 2.0 * kSideMargin * pixelScale);
    const double roomY = std::max(1.0, height - 2.0 * kLabelMargin * pixelScale);
    // The tighter direction decides, which keeps proportions. A direction without extent gives
    // infinity and so leaves the choice to the other; if neither has any, the scale falls back to
    // 1.
    double scale =
        std::min(spanX > 0 ? roomX / spanX : HUGE_VAL, spanY > 0 ? roomY / spanY : HUGE_VAL);
    if (!std::isfinite(scale) || scale <= 0.0)
        scale = 1.0;
    drawing.scale = scale;
    // Puts the middle of the box in the middle of the picture. With width 400, pixelScale 1, X
    // from 0 to 100 and a scale of 3.76, this is 200 - 50 * 3.76 = 12, just the side margin. The Y
    // origin adds instead, because the machine's Y grows upwards and the picture's downwards.
    drawing.originX = width / 2.0 - (minX + maxX) / 2.0 * scale;
    drawing.originY = height / 2.0 + (minY + maxY) / 2.0 * scale;

    double x = 0.0, y = 0.0;  // where the head is
    for (const PathMove& move : path.moves()) {
        // NaN marks an axis the move does not give: the head stays where it is on that axis.
        double toX = std::isnan(move.x) ? x : move.x;
        double toY = std::isnan(move.y) ? y : move.y;
        PlanePoint start{x, y}, end{toX, toY}, centre;
        bool arc = move.isArc();
        bool clockwise = move.kind == MoveKind::ClockwiseArc;
        if (arc) {
            if (!std::isnan(move.i) || !std::isnan(move.j)) {
                centre = {x + (std::isnan(move.i) ? 0.0 : move.i),
                          y + (std::isnan(move.j) ? 0.0 : move.j)};
            } else if (std::isnan(move.r) ||
                       !arcCentreFromRadius(start, end, move.r, clockwise, centre)) {
                // Without a centre the move is drawn as a straight segment below.
                arc = false;
            }
        }
        if (arc) {
            JobDrawing::Arc drawn;
            drawn.from = drawing.toPicture(x, y);
            drawn.to = drawing.toPicture(toX, toY);
            drawn.centre = drawing.toPicture(centre.a, centre.b);
            // toPicture converts points, but a length needs the scale alone.
            drawn.radius = std::hypot(x - centre.a, y - centre.b) * scale;
            drawn.clockwise = clockwise;  // the picture keeps the machine's Y up
            double sweep = arcSweep(start, end, centre, clockwise);
            // Compared exactly, on the machine coordinates. drawingAsSvg has to draw such an arc
            // in two pieces.
            drawn.fullCircle = start.a == end.a && start.b == end.b;
            // Picks between the two arcs of the same radius and direction that join the same
            // points: a sweep of 3 pi/2 sets it, exactly half a turn does not.
            drawn.largerThanHalf = sweep > kPi;
            drawing.arcs.push_back(drawn);
        } else if (toX != x || toY != y) {
            // A move that changes neither X nor Y, such as one in Z alone, leaves no segment.
            drawing.segments.push_back({drawing.toPicture(x, y), drawing.toPicture(toX, toY),
                                        move.kind == MoveKind::Rapid});
        }
        // Done for every move, drawn or not, since the next one starts here.
        x = toX;
        y = toY;
    }

    // The largest Y belongs to the top edge, as Y is turned over in the picture.
    drawing.boundsTopLeft = drawing.toPicture(minX, maxY);
    drawing.boundsBottomRight = drawing.toPicture(maxX, minY);
    drawing.lowCorner.text = "X" + formatExtreme(box.minX()) + " Y" + formatExtreme(box.minY());
    // Below the box by 18, within the label margin of 26; the other label stands 8 above it.
    drawing.lowCorner.at = {drawing.boundsTopLeft.x,
                            drawing.boundsBottomRight.y + 18.0 * pixelScale};
    drawing.highCorner.text = "X" + formatExtreme(box.maxX()) + " Y" + formatExtreme(box.maxY());
    drawing.highCorner.at = {drawing.boundsBottomRight.x,
                             drawing.boundsTopLeft.y - 8.0 * pixelScale};
    // The text ends at the right corner and runs back to the left from there.
    drawing.highCorner.endsThere = true;
    return drawing;
}

// Elements are written in painting order, later ones covering earlier: background, rapids, cuts,
// bounds, labels.
std::string drawingAsSvg(const JobDrawing& drawing) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(drawing.width) +
           "\" height=\"" + std::to_string(drawing.height) + "\" viewBox=\"0 0 " +
           std::to_string(drawing.width) + " " + std::to_string(drawing.height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"" +
           std::string(DrawingColours::kBackground) + "\"/>\n";
    // Gathers all lines of one colour into a single path element, each starting with its own M.
    // Arcs go with the cuts, so they are added only in the call for those.
    auto segments = [&](bool rapid, const char* colour) {
        svg += "<path fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1\" d=\"";
        for (const JobDrawing::Segment& segment : drawing.segments) {
            if (segment.rapid != rapid)
                continue;
            svg += "M" + number(segment.from.x) + " " + number(segment.from.y) + "L" +
                   number(segment.to.x) + " " + number(segment.to.y);
        }
        if (!rapid) {
            for (const JobDrawing::Arc& arc : drawing.arcs) {
                if (arc.fullCircle) {
                    // Two halves: one arc command cannot end where it starts.
                    double oppositeX = 2 * arc.centre.x - arc.from.x;
                    // The point across the circle is the start mirrored at the centre: centre 50
                    // and start 70 give 30.
                    double oppositeY = 2 * arc.centre.y - arc.from.y;
                    // Each half turns in the same direction, so the second leads back to the start
                    // round the other side.
                    std::string half = " A" + number(arc.radius) + " " + number(arc.radius) +
                                       " 0 0 " + (arc.clockwise ? "1 " : "0 ");
                    svg += "M" + number(arc.from.x) + " " + number(arc.from.y) + half +
                           number(oppositeX) + " " + number(oppositeY) + half + number(arc.from.x) +
                           " " + number(arc.from.y);
                    continue;
                }
                // On the picture, as in SVG, Y grows downwards: a sweep flag of 1 turns clockwise.
                svg += "M" + number(arc.from.x) + " " + number(arc.from.y) + " A" +
                       number(arc.radius) + " " + number(arc.radius) + " 0 " +
                       (arc.largerThanHalf ? "1 " : "0 ") + (arc.clockwise ? "1 " : "0 ") +
                       number(arc.to.x) + " " + number(arc.to.y);
            }
        }
        svg += "\"/>\n";
    };
    segments(true, DrawingColours::kRapid);
    segments(false, DrawingColours::kCut);
    const JobDrawing::Label* labels[] = {&drawing.lowCorner, &drawing.highCorner};
    svg += "<rect x=\"" + number(drawing.boundsTopLeft.x) + "\" y=\"" +
           number(drawing.boundsTopLeft.y) + "\" width=\"" +
           number(drawing.boundsBottomRight.x - drawing.boundsTopLeft.x) + "\" height=\"" +
           number(drawing.boundsBottomRight.y - drawing.boundsTopLeft.y) +
           "\" fill=\"none\" stroke=\"" + DrawingColours::kBounds + "\" stroke-width=\"2\"/>\n";
    for (const JobDrawing::Label* label : labels) {
        svg += "<text x=\"" + number(label->at.x) + "\" y=\"" + number(label->at.y) + "\" fill=\"" +
               DrawingColours::kLabel +
               "\" font-family=\"sans-serif\" font-size=\"13\" text-anchor=\"" +
               (label->endsThere ? "end" : "start") + "\">" + escaped(label->text) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace vexlo::gcode
