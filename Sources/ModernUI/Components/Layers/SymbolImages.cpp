/*
 * Turns symbol names into square black images drawn from the outlines of an icon font, which
 * tinted() can then colour. image() looks in its cache, then asks for a result of the preparing
 * thread, and only after that opens the font and draws on the calling thread; draw() draws afresh
 * and uses neither. prepare() hands a batch to one worker thread, which publishes its images in a
 * state shared under a mutex, and a new batch waits for the previous one to end. The cache in
 * image() has no lock, so its calls must stay on one thread.
 */
#include "ModernUI/Components/Layers/SymbolImages.hpp"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace modernui::SymbolImages {

namespace {

struct SymbolGlyph {
    std::string_view name;
    char32_t codepoint;
};

// Symbol name -> Material Icons codepoint (the glyph's name beside it).
constexpr std::array symbolGlyphs{
    SymbolGlyph{"chart.bar.fill", 0xE26B},                     // bar_chart
    SymbolGlyph{"waveform.path", 0xE6E1},                      // show_chart
    SymbolGlyph{"square.grid.3x3.fill", 0xE5C3},               // apps
    SymbolGlyph{"gauge.with.needle.fill", 0xE9E4},             // speed
    SymbolGlyph{"waveform.path.ecg", 0xEAA2},                  // monitor_heart
    SymbolGlyph{"opticaldisc.fill", 0xE019},                   // album
    SymbolGlyph{"hifispeaker.fill", 0xE32D},                   // speaker
    SymbolGlyph{"sun.max.fill", 0xE430},                       // wb_sunny
    SymbolGlyph{"water.waves", 0xE176},                        // waves
    SymbolGlyph{"circle.circle", 0xE837},                      // radio_button_checked
    SymbolGlyph{"tornado", 0xE199},                            // tornado
    SymbolGlyph{"infinity", 0xEB3D},                           // all_inclusive
    SymbolGlyph{"metronome.fill", 0xE01B},                     // av_timer
    SymbolGlyph{"circle.hexagongrid.fill", 0xEAA6},            // hive
    SymbolGlyph{"hurricane", 0xEBD5},                          // cyclone
    SymbolGlyph{"swirl.circle.righthalf.filled", 0xEB37},      // contrast
    SymbolGlyph{"circle.dotted.circle", 0xE3A2},               // blur_circular
    SymbolGlyph{"camera.macro", 0xE545},                       // local_florist
    SymbolGlyph{"scribble.variable", 0xE155},                  // gesture
    SymbolGlyph{"rays", 0xE3E4},                               // flare
    SymbolGlyph{"bird.fill", 0xE00B},                          // flutter_dash
    SymbolGlyph{"atom", 0xEA4B},                               // science
    SymbolGlyph{"circles.hexagonpath.fill", 0xE6DD},           // bubble_chart
    SymbolGlyph{"sparkles", 0xE65F},                           // auto_awesome
    SymbolGlyph{"sun.horizon.fill", 0xE1C6},                   // wb_twilight
    SymbolGlyph{"building.2.fill", 0xE7F1},                    // location_city
    SymbolGlyph{"fireworks", 0xEA65},                          // celebration
    SymbolGlyph{"moon.stars.fill", 0xEA46},                    // nights_stay
    SymbolGlyph{"cloud.rain.fill", 0xEBDB},                    // thunderstorm
    SymbolGlyph{"fish.fill", 0xF1EA},                          // set_meal
    SymbolGlyph{"flame.fill", 0xEF55},                         // local_fire_department
    SymbolGlyph{"drop.fill", 0xE798},                          // water_drop
    SymbolGlyph{"figure.dance", 0xEBC4},                       // sports_gymnastics
    SymbolGlyph{"face.smiling.inverse", 0xE815},               // sentiment_very_satisfied
    SymbolGlyph{"cup.and.saucer.fill", 0xEFEF},                // coffee
    SymbolGlyph{"cat.fill", 0xE91D},                           // pets
    SymbolGlyph{"gamecontroller.fill", 0xEA28},                // sports_esports
    SymbolGlyph{"sparkles.tv", 0xE639},                        // live_tv
    SymbolGlyph{"arrow.triangle.2.circlepath", 0xE863},        // autorenew
    SymbolGlyph{"eye.slash", 0xE8F5},                          // visibility_off
    SymbolGlyph{"chevron.down", 0xE5CF},                       // expand_more
    SymbolGlyph{"chevron.right", 0xE5CC},                      // chevron_right
    SymbolGlyph{"ellipsis", 0xE5D3},                           // more_horiz
    SymbolGlyph{"heart", 0xE87E},                              // favorite_border
    SymbolGlyph{"heart.fill", 0xE87D},                         // favorite
    SymbolGlyph{"backward.fill", 0xE020},                      // fast_rewind
    SymbolGlyph{"play.fill", 0xE037},                          // play_arrow
    SymbolGlyph{"pause.fill", 0xE034},                         // pause
    SymbolGlyph{"forward.fill", 0xE01F},                       // fast_forward
    SymbolGlyph{"gobackward.30", 0xE05A},                      // replay_30
    SymbolGlyph{"goforward.30", 0xE057},                       // forward_30
    SymbolGlyph{"shuffle", 0xE043},                            // shuffle
    SymbolGlyph{"speaker.fill", 0xE04E},                       // volume_mute
    SymbolGlyph{"speaker.wave.3.fill", 0xE050},                // volume_up
    SymbolGlyph{"airplay.audio", 0xE055},                      // airplay
    SymbolGlyph{"slider.vertical.3", 0xE429},                  // tune
    SymbolGlyph{"list.bullet", 0xE241},                        // format_list_bulleted
    SymbolGlyph{"circle.lefthalf.filled", 0xEB37},             // contrast
    SymbolGlyph{"sun.max", 0xE518},                            // light_mode
    SymbolGlyph{"moon", 0xE51C},                               // dark_mode
    SymbolGlyph{"moon.fill", 0xE51C},                          // dark_mode
    SymbolGlyph{"waveform", 0xE1B8},                           // graphic_eq
    SymbolGlyph{"waveform.badge.magnifyingglass", 0xF02F},     // manage_search
    SymbolGlyph{"arrow.counterclockwise", 0xF053},             // restart_alt
    SymbolGlyph{"arrow.up.left.and.arrow.down.right", 0xF1CE}, // open_in_full
    SymbolGlyph{"exclamationmark.triangle.fill", 0xE002},      // warning
    SymbolGlyph{"arrow.down.circle.fill", 0xF181},             // arrow_circle_down
    SymbolGlyph{"questionmark.circle.fill", 0xE887},           // help
    SymbolGlyph{"music.note", 0xE405},                         // music_note
    SymbolGlyph{"link", 0xE157},                               // link
    SymbolGlyph{"checkmark", 0xE5CA},                          // check
    SymbolGlyph{"star.fill", 0xE838},                          // star
    SymbolGlyph{"square.stack.3d.down.right", 0xE53B},         // layers
    SymbolGlyph{"music.note.house.fill", 0xE587},              // cottage
    SymbolGlyph{"circle.grid.3x3.fill", 0xE9B0},               // grid_view
    SymbolGlyph{"bolt.fill", 0xEA0B},                          // bolt
    SymbolGlyph{"bus.doubledecker.fill", 0xE530},              // directions_bus
    SymbolGlyph{"beach.umbrella.fill", 0xEB3E},                // beach_access
    SymbolGlyph{"cloud.fill", 0xE2BD},                         // cloud
    SymbolGlyph{"music.mic", 0xE029},                          // mic
    SymbolGlyph{"recordingtape", 0xE0D9},                      // voicemail
    SymbolGlyph{"guitars.fill", 0xE030},                       // library_music
    SymbolGlyph{"headphones", 0xF01F},                         // headphones
    SymbolGlyph{"music.quarternote.3", 0xE03D},                // queue_music
    SymbolGlyph{"leaf.fill", 0xEA35},                          // eco
    SymbolGlyph{"figure.socialdance", 0xF233},                 // groups
    SymbolGlyph{"truck.pickup.side.fill", 0xE558},             // local_shipping
    SymbolGlyph{"tree.fill", 0xEA63},                          // park
    SymbolGlyph{"pianokeys", 0xE521},                          // piano
    SymbolGlyph{"film.fill", 0xE02C},                          // movie
    SymbolGlyph{"bubble.left.and.bubble.right.fill", 0xE0BF},  // forum
    SymbolGlyph{"hammer.fill", 0xEA3C},                        // construction
    SymbolGlyph{"film.stack.fill", 0xE04A},                    // video_library
    SymbolGlyph{"gift.fill", 0xE8F6},                          // card_giftcard
    SymbolGlyph{"antenna.radiowaves.left.and.right", 0xEBBA},  // cell_tower
};

// Serves both as the family to ask for and as the name a found font has to report. A substitute
// chosen by font matching fails that second test.
const QString symbolFontFamily = QStringLiteral("Material Icons");
// Glyphs are drawn on a large em and scaled down, so that small sizes keep their shape.
constexpr int symbolDrawingEm = 256;
// The image side in points per point of symbol size: the icons leave a margin inside their em.
constexpr double symbolSidePerPoint = 1.25;

const SymbolGlyph* findSymbolGlyph(std::string_view name)
{
    // An exact, case-sensitive search in table order, so the first entry wins if a name is listed
    // twice. The result points into the constant table and stays valid for the whole run.
    for (const SymbolGlyph& glyph : symbolGlyphs) {
        if (glyph.name == name)
            return &glyph;
    }
    return nullptr;
}

const QFont& symbolFont()
{
    static const QFont font = [] {
        QFont made(symbolFontFamily);
        made.setPixelSize(symbolDrawingEm);
        // Without merging, Qt does not fill in a missing glyph from another font, which would give
        // a foreign shape for the codepoint.
        made.setStyleStrategy(QFont::NoFontMerging);
        return made;
    }();
    return font;
}

// The package's TrueType copy of the font, opened directly. Matched by family, fontconfig may
// hand Qt the package's WOFF2 copy, which FreeType decompresses whenever it opens the face: about
// 8 ms of a window's start. Elsewhere the family is matched as usual.
constexpr auto symbolFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// A font engine belongs to the thread that made it: each thread opens its own.
QRawFont openSymbolFontFile()
{
    if (QFile::exists(QString::fromLatin1(symbolFontFile))) {
        QRawFont fromFile(QString::fromLatin1(symbolFontFile), symbolDrawingEm);
        // The family is checked as well as the validity, so that a different font found under this
        // path is not used. The caller sees an invalid QRawFont in both cases.
        if (fromFile.isValid() && fromFile.familyName() == symbolFontFamily)
            return fromFile;
    }
    return QRawFont();
}

const QRawFont& symbolRawFont()
{
    // Made once, by whichever thread calls first, and so tied to that thread. The worker must not
    // come here and opens its own copy with openSymbolFontFile().
    static const QRawFont font = [] {
        QRawFont fromFile = openSymbolFontFile();
        // The fallback may be a substitute font, because matching by family returns something even
        // when the family is not installed. fontAvailable() tells the two apart.
        return fromFile.isValid() ? fromFile : QRawFont::fromFont(symbolFont());
    }();
    return font;
}

// Outline thickening of a weight, in em units: none up to regular.
double symbolWeightStroke(QFont::Weight weight)
{
    // QFont's weights go in steps of 100 from Normal at 400. Bold at 700 is 3 steps, so 3 * 0.012
    // * 256 gives a pen 9.216 units wide, half of which falls outside the outline. Light at 300
    // gives -1 and is raised to 0.
    const double steps = (static_cast<double>(weight) - static_cast<double>(QFont::Normal)) / 100.0;
    return std::max(0.0, steps) * 0.012 * symbolDrawingEm;
}

// Draws one glyph in black on a transparent square. It touches no shared state, so the worker and
// the main thread can both run it, each with its own raw font. An empty result means that the font
// lacks the glyph, the size is out of range or the image could not be allocated.
std::optional<QImage> drawSymbol(const QRawFont& raw, char32_t codepoint, double pointSize, QFont::Weight weight,
                                 double scale)
{
    if (!raw.isValid() || !raw.supportsCharacter(codepoint))
        return std::nullopt;
    const QList<quint32> indexes = raw.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
    // Only the first index is drawn below, so anything but one glyph for the codepoint is refused.
    if (indexes.size() != 1)
        return std::nullopt;
    // Rounded up twice, first to whole points and then to whole pixels: size 17 gives 21.25, so 22
    // points, and 44 pixels at scale 2. The first rounding keeps the side in points the same at
    // every scale.
    const double sidePoints = std::ceil(pointSize * symbolSidePerPoint);
    const int side = static_cast<int>(std::ceil(sidePoints * scale));
    // Bounds the allocation: a square of 4096 pixels a side already takes 64 MB at four bytes a
    // pixel.
    if (side < 1 || side > 4096)
        return std::nullopt;
    const QPainterPath glyph = raw.pathForGlyph(indexes.front());
    // The icons fill the em square above the baseline: map it onto the image.
    const double k = side / static_cast<double>(symbolDrawingEm);
    // Glyph paths have their origin on the baseline with y growing downwards, so the part above it
    // is negative. Moving by the scaled ascent brings it into the image. For a side of 44, k is 44
    // / 256 = 0.171875.
    const QTransform toImage(k, 0, 0, k, 0, raw.ascent() * k);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised memory, and the glyph covers only part of it.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed again and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toImage);
        painter.fillPath(glyph, Qt::black);
        const double stroke = symbolWeightStroke(weight);
        if (stroke > 0)
            painter.strokePath(glyph, QPen(Qt::black, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // Set only after painting: a painter opened on an image with a ratio of 2 would scale by 2 on
    // its own, on top of toImage.
    image.setDevicePixelRatio(scale);
    return image;
}

bool validRequest(const SymbolGlyph* glyph, double pointSize, double scale)
{
    // The glyph is tested first, so callers may dereference it once this returns true. Refusing
    // NaN also protects the maps, because a NaN inside a key would break their ordering.
    return glyph && std::isfinite(pointSize) && pointSize > 0 && std::isfinite(scale) && scale > 0;
}

using Key = std::tuple<char32_t, double, int, double>;

// The preparing thread's batch: what it has drawn so far, shared under the mutex.
struct Preparing {
    std::mutex mutex;
    // Signalled after each image and at the end of the batch: takePrepared() waits for a single
    // key, prepare() for the whole batch.
    std::condition_variable drawn;
    std::map<Key, std::optional<QImage>> images;
    // The keys the worker still owes. A key leaves the list under the same lock that stores its
    // result, so a waiter never finds it in neither place.
    std::vector<Key> pending;
    // While false, the empty results in images mean that nothing was tried, not that a glyph could
    // not be drawn.
    bool fontFound = false;
    // Starts true so that nobody waits before a first batch exists.
    bool done = true;
    // Declared last and so destroyed first: the jthread joins in its destructor while the mutex,
    // the condition and the maps it uses still exist.
    std::jthread worker;
};

Preparing& preparing()
{
    static Preparing shared;
    return shared;
}

void prepareOnThread(std::vector<std::pair<Key, Request>> requests)
{
    Preparing& p = preparing();
    // Only the file: the matched family's QFont is the main thread's, and then it draws them itself.
    const QRawFont raw = openSymbolFontFile();
    const bool found = raw.isValid();
    {
        // Stored before the first result is published, since takePrepared() reads it together with
        // the image.
        const std::lock_guard lock(p.mutex);
        p.fontFound = found;
    }
    for (const auto& [key, request] : requests) {
        std::optional<QImage> drawn;
        // Drawn outside the lock, so the main thread can take finished images meanwhile. Without
        // the font each key still gets an empty entry and leaves pending, which releases whoever
        // waits for it.
        if (found)
            drawn = drawSymbol(raw, std::get<0>(key), request.pointSize, request.weight, request.scale);
        const std::lock_guard lock(p.mutex);
        p.images.emplace(key, std::move(drawn));
        // Removes all equal keys at once, so a request listed twice does not keep a waiter until
        // its second drawing.
        std::erase(p.pending, key);
        p.drawn.notify_all();
    }
    const std::lock_guard lock(p.mutex);
    p.pending.clear();
    p.done = true;
    p.drawn.notify_all();
}

// The prepared image of `key`, waiting for the thread while it still owes it.
std::optional<std::optional<QImage>> takePrepared(const Key& key)
{
    Preparing& p = preparing();
    std::unique_lock lock(p.mutex);
    // A key that was never requested is not pending, so it passes at once even in the middle of a
    // batch.
    p.drawn.wait(lock, [&] { return p.done || std::find(p.pending.begin(), p.pending.end(), key) == p.pending.end(); });
    // Joining with the mutex held cannot deadlock: the worker sets done in its last locked
    // section, and this thread could take the mutex only after that section ended.
    if (p.done && p.worker.joinable())
        p.worker.join();
    auto found = p.images.find(key);
    // The outer optional is empty when the thread has nothing to offer, and image() then draws by
    // itself. A filled outer with an empty inner one means the drawing was tried and failed, which
    // image() caches as the answer.
    if (found == p.images.end() || !p.fontFound)
        return std::nullopt;
    // Each prepared image is handed out once, and from then on lives in the cache of image().
    std::optional<QImage> image = std::move(found->second);
    p.images.erase(found);
    return image;
}

} // namespace

std::optional<QImage> image(std::string_view name, double pointSize, QFont::Weight weight, double scale)
{
    const SymbolGlyph* glyph = findSymbolGlyph(name);
    if (!validRequest(glyph, pointSize, scale))
        return std::nullopt;
    static std::map<Key, std::optional<QImage>> cache;
    // Keyed by codepoint, not by name, so "moon" and "moon.fill", both 0xE51C, share one image for
    // the same size, weight and scale.
    const Key key{glyph->codepoint, pointSize, static_cast<int>(weight), scale};
    auto found = cache.find(key);
    // The stored value may itself be empty: a failed drawing is remembered and not tried again.
    if (found != cache.end())
        return found->second;
    // A prepared image spares this thread the font's opening as well as the drawing.
    if (auto prepared = takePrepared(key))
        return cache.emplace(key, std::move(*prepared)).first->second;
    // This opens the font on its first call, which is why the cache and the prepared images come
    // first. A missing font is not written to the cache.
    if (!fontAvailable())
        return std::nullopt;
    return cache.emplace(key, drawSymbol(symbolRawFont(), glyph->codepoint, pointSize, weight, scale)).first->second;
}

void prepare(std::vector<Request> requests)
{
    std::vector<std::pair<Key, Request>> keyed;
    // Unknown names and unusable sizes are dropped silently here; image() refuses them by the same
    // test.
    for (const Request& request : requests) {
        const SymbolGlyph* glyph = findSymbolGlyph(request.name);
        if (validRequest(glyph, request.pointSize, request.scale))
            keyed.emplace_back(
                Key{glyph->codepoint, request.pointSize, static_cast<int>(request.weight), request.scale}, request);
    }
    Preparing& p = preparing();
    std::unique_lock lock(p.mutex);
    // One batch at a time: the call blocks until the previous worker has finished, and joins it
    // before its handle is reused.
    p.drawn.wait(lock, [&] { return p.done; });
    if (p.worker.joinable())
        p.worker.join();
    // Comes after the wait on purpose, since finishPreparing() relies on an empty batch to wait
    // for the worker and start nothing.
    if (keyed.empty())
        return;
    p.pending.clear();
    for (const auto& entry : keyed)
        p.pending.push_back(entry.first);
    // Set together with pending, under the lock and before the thread starts. An image() call
    // right after prepare() therefore waits for its key and does not draw it a second time.
    p.done = false;
    p.worker = std::jthread(prepareOnThread, std::move(keyed));
}

void finishPreparing()
{
    // Images already drawn stay available to image() afterwards.
    prepare({});
}

std::optional<QImage> draw(const Request& request)
{
    const SymbolGlyph* glyph = findSymbolGlyph(request.name);
    if (!validRequest(glyph, request.pointSize, request.scale) || !fontAvailable())
        return std::nullopt;
    // Uses this thread's raw font and leaves the cache alone, so each call pays for a full
    // drawing.
    return drawSymbol(symbolRawFont(), glyph->codepoint, request.pointSize, request.weight, request.scale);
}

bool has(std::string_view name)
{
    // Asks only the table: true even when the font is not installed and image() would return
    // nothing.
    return findSymbolGlyph(name) != nullptr;
}

std::vector<std::string_view> names()
{
    std::vector<std::string_view> result;
    result.reserve(symbolGlyphs.size());
    // In table order. The views point at string literals, so they outlive the returned vector.
    for (const SymbolGlyph& glyph : symbolGlyphs)
        result.push_back(glyph.name);
    return result;
}

bool fontAvailable()
{
    // Decided once per run: a font installed later is not noticed. The first call opens the font
    // and so ties it to the calling thread.
    static const bool available = symbolRawFont().familyName() == symbolFontFamily;
    return available;
}

QImage tinted(const QImage& templateImage, const QColor& tint)
{
    // Painting on the copy detaches it from the shared pixels, so templateImage stays as it was.
    QImage image = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn replaces the colour and multiplies the tint's alpha by the alpha already there, so
    // the shape and its smooth edges remain. A half-transparent tint over a half-covered edge
    // pixel leaves about a quarter.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in points on an image with a pixel ratio: 44 pixels at ratio 2 are covered
    // by a rectangle of 22 x 22.
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), tint.isValid() ? tint : QColor(Qt::black));
    return image;
}

} // namespace modernui::SymbolImages
