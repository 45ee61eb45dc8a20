/*
 * Loads a named picture and, where there is one, its double-size companion, and wraps both in a
 * wxWidgets bitmap bundle. The toolkit asks the bundle which size suits a scale and then for a
 * bitmap of that size; the answer is a loaded picture or a scaled copy that is kept for the next
 * request. Only the 1x picture is required: without it loading throws, while a missing 2x one just
 * leaves a single source to scale.
 */
#include "app/picture_bundle.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "app/app_paths.h"
#include "app/tool_frame.h"
#include "app/translate.h"

namespace vexlo::app {

namespace {

std::optional<wxBitmap> loadImage(const std::string& name) {
    std::optional<std::filesystem::path> file;
    try {
        file = getPath(name);
    } catch (const NotADirectory&) {
    }
    if (!file)
        return std::nullopt;
    // Keeps wx from logging a failed load, since the empty result already tells the caller; the
    // guard lasts until the function returns.
    wxLogNull quiet;
    wxBitmap bitmap(utf8(pathToUtf8(*file)), wxBITMAP_TYPE_ANY);
    if (!bitmap.IsOk())
        return std::nullopt;
    return bitmap;
}

// wx's own bundle of several bitmaps offers, at a scale between two of them, the size of one of
// them; a window background must fill the scaled window exactly, so this one offers the scale's
// own size and makes it from the nearest larger picture.
class ExactScaleBundle : public wxBitmapBundleImpl {
  public:
    ExactScaleBundle(wxBitmap single, std::optional<wxBitmap> twice)
        : single_(std::move(single)), twice_(std::move(twice)) {}

    wxSize GetDefaultSize() const override { return single_.GetSize(); }

    wxSize GetPreferredBitmapSizeAtScale(double scale) const override {
        const wxSize size = single_.GetSize();
        // Each side is rounded on its own: 333 x 201 at scale 1.5 gives 499.5 and 301.5, hence 500
        // x 302.
        return wxSize(static_cast<int>(std::lround(size.x * scale)),
                      static_cast<int>(std::lround(size.y * scale)));
    }

    wxBitmap GetBitmap(const wxSize& size) override {
        if (size == single_.GetSize())
            return single_;
        if (twice_ && size == twice_->GetSize())
            return *twice_;
        auto made = made_.find({size.x, size.y});
        if (made != made_.end())
            return made->second;
        // Height alone decides: with pictures 100 and 200 high, a request for 150 shrinks the
        // larger and one for 80 shrinks the smaller.
        const wxBitmap& source = twice_ && size.y > single_.GetHeight() ? *twice_ : single_;
        wxBitmap bitmap(source.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
        made_.emplace(std::pair{size.x, size.y}, bitmap);
        return bitmap;
    }

  private:
    wxBitmap single_;
    std::optional<wxBitmap> twice_;
    std::map<std::pair<int, int>, wxBitmap> made_;
};

}  // namespace

std::string doubleScaleName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "@2x.png";
}

wxBitmapBundle loadPicture(const std::string& name) {
    std::optional<wxBitmap> single = loadImage(name);
    if (!single) {
        const std::string shown = pathToUtf8(appPaths().resourceBasePath / "images" / name);
        throw ResourceError(
            wxString::Format(_("The file \"%s\" is missing or cannot be read. Please reinstall "
                               "Vexlo Laser Tool."),
                             utf8(shown))
                .utf8_string());
    }
    // The bundle takes ownership of the new object.
    return wxBitmapBundle::FromImpl(
        new ExactScaleBundle(std::move(*single), loadImage(doubleScaleName(name))));
}

}  // namespace vexlo::app
