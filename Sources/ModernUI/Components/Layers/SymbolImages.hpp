// The system symbols the modern window names ("play.fill", "chevron.down", the visualiser
// catalogue's and the genre tiles' symbols), drawn from the Material Icons font
// (fonts-material-design-icons-iconfont: its TrueType file, or else the family as fontconfig finds
// it). One table maps each symbol name to the glyph that stands in for it; a name outside it has
// no image.
//
// Images are templates: black with the glyph's coverage as alpha (Format_ARGB32_Premultiplied),
// square, about 1.25 x the point size on a side, at `scale` pixels per point (their device pixel
// ratio). The font has one weight: heavier weights thicken the outline.
//
// A window about to be built can have its first symbols drawn ahead on a thread of its own (with
// its own copy of the font): image() then takes those instead of drawing them.
//
//   SymbolImages::prepare(NowPlayingCard::launchSymbols());   // once the application object exists
//   ...
//   SymbolImages::finishPreparing();                          // before it goes
//
// Thread: main thread only (images are cached), but for the preparing thread's own drawing.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include <optional>
#include <string_view>
#include <vector>

namespace modernui::SymbolImages {

// One image as image() is asked for it.
struct Request {
    std::string_view name;
    double pointSize = 0;
    QFont::Weight weight = QFont::Normal;
    double scale = 1;
};

std::optional<QImage> image(std::string_view name, double pointSize, QFont::Weight weight = QFont::Normal,
                            double scale = 1);

// Draws these on a thread of its own; image() waits for one it asks for that the thread has not
// yet drawn. Needs the application object. A call while an earlier batch is drawn waits for it.
void prepare(std::vector<Request> requests);
// Waits for the thread: before the application object goes, or an exit takes Qt's tables down.
void finishPreparing();
// Draws one image now, without the cache or the prepared ones.
std::optional<QImage> draw(const Request& request);

// A template (this module's images, or any other whose alpha is its shape) in one colour: each
// pixel the tint at the template's alpha; an invalid tint counts as black.
QImage tinted(const QImage& templateImage, const QColor& tint);

// Whether the table knows the name (the font may still be missing).
bool has(std::string_view name);
// Every name of the table, in its order.
std::vector<std::string_view> names();
// Whether the font is installed.
bool fontAvailable();

} // namespace modernui::SymbolImages
