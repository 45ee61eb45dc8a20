#pragma once

#include <wx/bmpbndl.h>

#include <string>

namespace vexlo::app {

/// @brief The name of a picture's 2x version: "bg.bmp" has "bg@2x.png".
std::string doubleScaleName(const std::string& name);

/// @brief A picture of the resource folder's "images" at 1x (name) and 2x (doubleScaleName),
/// as a bundle that gives it at exactly a window's scale: the one drawn for that scale, or the
/// nearest larger one made smaller. A missing 2x picture is made from the 1x one. Throws
/// ResourceError naming the file when the 1x picture is missing or unreadable.
wxBitmapBundle loadPicture(const std::string& name);

}  // namespace vexlo::app
