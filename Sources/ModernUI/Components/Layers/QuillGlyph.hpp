// The mascot's two tray images: menuBar(), the plain mascot, and menuBarWithDot(), the same with
// an update dot at its top right. Both are templates: only their coverage counts, and they are
// drawn in black. Each carries a 1x representation copied from a fixed 16 x 16 pixel map and a
// 2x one stroked from the mascot's slice outline.
//
// Each image is built on first use (safely against concurrent first calls) and kept for the life
// of the process; afterwards it is read-only, from any thread. icon() needs the GUI application
// and the main thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QIcon>
#include <QImage>
#include <QSizeF>

#include <string>
#include <vector>

namespace modernui::QuillGlyph {

struct Image {
    // 1x, then 2x (device pixel ratio 2), Format_RGBA8888_Premultiplied; a representation that
    // could not be made is left out.
    std::vector<QImage> representations;
    bool isTemplate = false;
    std::string accessibilityDescription;
    QSizeF size; // points

    // The representations as a mask icon, in the colour a template takes on the desktop's
    // appearance (AppearanceProvider): light on a dark desktop, black otherwise. Trays on Linux do
    // not tint masks themselves.
    QIcon icon() const;
    QIcon icon(SystemAppearance appearance) const;
};

// 16 x 16 points, "Quillbox".
const Image& menuBar();
// 20 x 16 points, "Quillbox, update ready".
const Image& menuBarWithDot();

} // namespace modernui::QuillGlyph
