#pragma once

#include <string>
#include <vector>

#include "gcode/bounds_box.h"
#include "gcode/job_path.h"

namespace vexlo::gcode {

/// @brief The colours of the job's picture, in the window and in its SVG form.
struct DrawingColours {
    static constexpr const char* kBackground = "#1c1f28";
    static constexpr const char* kCut = "#e6e6e6";
    static constexpr const char* kRapid = "#4d5566";  ///< faint against the background
    static constexpr const char* kBounds = "#ff6a3d";
    static constexpr const char* kLabel = "#ffffff";
};

/// @brief A point of the picture, in pixels from its top left corner.
struct PicturePoint {
    double x = 0.0;
    double y = 0.0;
};

/// @brief The job laid out on a picture of a given size: its moves, cutting and rapid, arcs as
/// arcs, and the bounds rectangle with the coordinates of its lower left and upper right
/// corners, scaled to fit with the machine's Y up.
struct JobDrawing {
    struct Segment {
        PicturePoint from, to;
        bool rapid = false;
    };
    struct Arc {
        PicturePoint from, to, centre;
        double radius = 0.0;
        bool clockwise = false;  ///< as seen on the picture
        bool largerThanHalf = false;
        bool fullCircle = false;
    };
    struct Label {
        std::string text;
        PicturePoint at;         ///< the baseline's end the text is anchored at
        bool endsThere = false;  ///< the text ends at the point (else starts there)
    };

    int width = 0;
    int height = 0;
    double scale = 1.0;                   ///< pixels per machine unit
    double originX = 0.0, originY = 0.0;  ///< the machine's X0 Y0 on the picture
    std::vector<Segment> segments;
    std::vector<Arc> arcs;
    PicturePoint boundsTopLeft, boundsBottomRight;
    Label lowCorner, highCorner;

    /// @brief Where a machine point lands on the picture.
    PicturePoint toPicture(double x, double y) const {
        return {originX + x * scale, originY - y * scale};
    }
};

/// @brief Lays the job out on a picture of width × height pixels; the margins kept for the
/// corner labels grow with the pixels per logical pixel (pixelScale) of a scaled display.
JobDrawing layOutJob(const JobPath& path, const BoundsBox& box, int width, int height,
                     double pixelScale = 1.0);

/// @brief The drawing as an SVG document.
std::string drawingAsSvg(const JobDrawing& drawing);

}  // namespace vexlo::gcode
