// Lays the painted elements of the built-in skin out as the files of a classic skin: 14 opaque
// BMP sheets at the classic sprite positions, plus pledit.txt, viscolor.txt and readme.txt.
//
//   VardleDarkPainter painter(VardleDarkTheme::theme());
//   auto files = WszWriter::files(painter);   // "eqmain.bmp" -> bytes, ..., "viscolor.txt" -> bytes
//
// Pure apart from the painter's caches: calls with one painter must not overlap.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SkinKit/Generator/SkinElement.hpp"
#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit::WszWriter {

struct Placement {
    // Lower-case sheet name ("eqmain").
    std::string sheet;
    IntPoint point;

    bool operator==(const Placement&) const = default;
};

// An element drawn at a point of another element's image.
struct Anchored {
    SkinElement element;
    IntPoint point;

    bool operator==(const Anchored&) const = default;
};

// The 14 sheets written, in table order, with their sizes.
const std::vector<std::pair<std::string, IntSize>>& sheetSizes();
// The 258 elements laid out, in drawing order (later ones cover earlier ones).
const std::vector<SkinElement>& elements();

// Where the element's image goes; nothing for images that exist only inside another.
std::optional<Placement> placement(const SkinElement& element);
// The element it sits on in a window, and where on that element (state independent).
std::optional<Anchored> backdrop(const SkinElement& element);
// The unpressed buttons drawn inside the element's image.
std::vector<Anchored> paintedIn(const SkinElement& element);

// The element over its backdrop (recursively), with its painted-in children, on opaque black.
Bitmap flattened(const SkinElement& element, VardleDarkPainter& painter);
std::map<std::string, Bitmap> sheets(VardleDarkPainter& painter);
// File name -> contents, 17 files.
std::map<std::string, std::string> files(VardleDarkPainter& painter);

} // namespace skinkit::WszWriter
