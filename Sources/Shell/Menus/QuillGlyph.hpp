// The mascot's tray glyphs. Placeholders until the mascot's own drawing comes: a quill shape in
// a single colour, as the tray draws template images.
#pragma once

#include <QImage>

namespace shell::QuillGlyph {

// 16 by 16, description "Quillbox".
const QImage& menuBar();
// 20 by 16, the glyph with an update dot, description "Quillbox, update ready".
const QImage& menuBarWithDot();

} // namespace shell::QuillGlyph
