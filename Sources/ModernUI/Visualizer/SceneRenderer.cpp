/*
 * Runs the current scene, cross-fades from the previous one and renders both into images with an
 * optional effect. Updates feed the scenes and move a shared set of slow values (activity, pulse,
 * spin, look direction, tracking) that the effects read when an image is made. Images come from a
 * pool of canvases whose pixels the returned frames share, so a canvas is reused only after its
 * frames are gone. The kaleidoscope also feeds back: it measures where the picture is busiest, and
 * later updates turn the view that way.
 */
#include "ModernUI/Visualizer/SceneRenderer.hpp"

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <utility>

namespace modernui {

namespace {

constexpr double rendererPi = std::numbers::pi;
constexpr double rendererTwoPi = 2 * std::numbers::pi;

// Not finite or negative counts as 0; positive values stay as they are.
double rendererSaneStep(double dt)
{
    return std::isfinite(dt) && dt > 0 ? dt : 0;
}

// Rounded half away from zero into int, held to the range (NaN is 0).
int rendererRound(double value)
{
    const std::int64_t wide = saturatingInt64(std::round(value));
    // The limit of 2^30 leaves room in int, so the tape effect can add a column to a rounded
    // shift.
    return static_cast<int>(std::clamp<std::int64_t>(wide, -(1 << 30), 1 << 30));
}

std::array<float, 4096> rendererTable(double (*function)(double))
{
    std::array<float, 4096> table{};
    // One full turn spread over 4096 entries: entry 1024 holds the value at a quarter turn, pi /
    // 2.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(function(2.0 * static_cast<double>(i) * rendererPi / 4096.0));
    return table;
}

// remainder(x, 2 pi) without the library call where it is x itself: within half a turn of 0 the
// nearest multiple is 0, and the remainder is exact, so both give x's bits.
double rendererTurnRemainder(double x)
{
    return std::abs(x) < rendererPi ? x : std::remainder(x, rendererTwoPi);
}

// floor() for the fold's per-pixel work without a libm call (the baseline x86-64 has no rounding
// instruction); exact for every value the fold meets, far inside the 64-bit range.
inline double rendererFloor(double value)
{
    // The cast cuts towards zero, so negative fractions need the correction: -0.5 becomes 0, which
    // is above it, and then -1.
    const auto whole = static_cast<double>(static_cast<std::int64_t>(value));
    return whole > value ? whole - 1 : whole;
}

std::uint32_t rendererWord(const std::uint8_t* pixel)
{
    std::uint32_t word;
    // Copying the bytes avoids reading them through a pointer of another type.
    std::memcpy(&word, pixel, sizeof word);
    return word;
}

} // namespace

SceneRenderer::SceneRenderer(std::uint64_t seed, SceneFactory factory)
    : factory_(factory ? std::move(factory) : SceneFactory(makeScene))
    , seed_(seed)
    , look_(rendererPi / 2)
    , busiest_(rendererPi / 2)
{
}

SceneRenderer::~SceneRenderer() = default;

const std::array<float, 4096>& SceneRenderer::cosines()
{
    // Built at the first call and then shared by later ones.
    static const std::array<float, 4096> table = rendererTable([](double x) { return std::cos(x); });
    return table;
}

const std::array<float, 4096>& SceneRenderer::sines()
{
    static const std::array<float, 4096> table = rendererTable([](double x) { return std::sin(x); });
    return table;
}

void SceneRenderer::show(Visualizer visualizer, bool animated)
{
    // Asking again for the current scene must not restart it or consume a seed.
    if (!isScene(visualizer) || mode_ == visualizer)
        return;
    // The seed moves with every accepted change, so a scene that is shown again is built from
    // another seed.
    seed_ += seedStep;
    auto next = factory_(visualizer, seed_);
    if (animated && scene_) {
        // If a fade is still running, this drops its older scene at once; no more than two scenes
        // are alive here.
        outgoing_ = std::move(scene_);
        fade_ = 0;
    } else {
        outgoing_.reset();
        fade_ = 1;
    }
    scene_ = std::move(next);
    mode_ = visualizer;
}

void SceneRenderer::update(const VisualizerInput& input, double dt)
{
    const double step = rendererSaneStep(dt);
    // The cap protects the renderer's own easing from a long pause. The scenes below receive the
    // uncapped step and must cope with it themselves.
    const double e = std::min(step, 0.25);
    const double sound = input.level >= 0.02f ? 1 : 0;
    // Activity falls three times as fast as it rises: over 1/60 s it closes 15 % of the gap in
    // silence and 5 % with sound. The limit of 1 prevents overshoot, since 0.25 x 9 would be 2.25.
    activity_ += (sound - activity_) * std::min(e * (sound == 0 ? 9 : 3), 1.0);
    pulse_ = activity_ * input.pulse;
    spin_ += e * activity_ * (input.level * 0.25 + 0.12 + pulse_ * 0.6);
    // The remainder takes the short way round. From -3 to 3 the difference is 6, which becomes
    // about -0.28, so the view steps back across the half turn instead of sweeping through 0.
    look_ += std::min(e * 0.9 * activity_, 1.0) * rendererTurnRemainder(busiest_ - look_);
    tracking_ += e * activity_ * (pulse_ * 0.3 + 0.09);
    // The counter stands still in silence, and with it the seed of the tape noise.
    if (sound == 1)
        ++frames_;

    if (scene_)
        scene_->update(input, step);
    // The leaving scene keeps moving while it fades.
    if (outgoing_)
        outgoing_->update(input, step);

    if (outgoing_) {
        // fmax: a NaN duration counts as the shortest fade instead of stalling it.
        fade_ = std::min(fade_ + step / std::fmax(fadeDuration, 0.01), 1.0);
        if (fade_ >= 1)
            outgoing_.reset();
    }
}

void SceneRenderer::draw(DrawContext& context, QSizeF size)
{
    if (!outgoing_) {
        if (scene_)
            scene_->draw(context, size, style);
        return;
    }
    const double f = fade_;
    // Eases both ends of the fade: f = 0.25 gives s of about 0.16, f = 0.5 gives 0.5.
    const double s = f * f * (3 - 2 * f);
    // Draws a scene as one layer, so that the fade's alpha applies to the finished picture and not
    // to every overlapping stroke.
    const auto composite = [&](VisualizerScene& scene, double alpha) {
        context.saveGState();
        context.setAlpha(alpha);
        context.beginTransparencyLayer();
        scene.draw(context, size, style);
        context.endTransparencyLayer();
        context.restoreGState();
    };
    // A share of 0.002 or less is not worth a layer, so near both ends of the fade a single scene
    // is drawn.
    if (1 - s > 0.002)
        composite(*outgoing_, 1 - s);
    if (scene_ && s > 0.002)
        composite(*scene_, s);
}

double SceneRenderer::glow() const
{
    const double current = scene_ ? scene_->glow() : 0;
    if (!outgoing_)
        return current;
    const double old = outgoing_->glow();
    // The glow follows the linear fade, not the eased one used for drawing.
    return old + (current - old) * fade_;
}

std::optional<QSize> SceneRenderer::pixelSize(QSizeF size, double scale)
{
    const double w = std::round(size.width() * scale);
    const double h = std::round(size.height() * scale);
    // The negated tests also refuse NaN.
    if (!(w >= 1 && w <= maxPixels && h >= 1 && h <= maxPixels))
        return std::nullopt;
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

template <class Draw>
void SceneRenderer::scenePass(BitmapContext& target, QSizeF size, const Draw& draw)
{
    DrawContext& context = target.context();
    context.saveGState();
    target.clear();
    // Scales by the rounded pixel size instead of the requested scale, so the scene fills the
    // bitmap exactly: 100.3 points at scale 2 give 201 pixels and a factor of about 2.004. The
    // division relies on pixelSize having refused empty sizes. The surrounding save and restore
    // keep the factor from building up when a canvas is reused.
    context.scaleBy(target.width() / size.width(), target.height() / size.height());
    context.setLineCap(LineCap::round);
    context.setLineJoin(LineJoin::round);
    draw(context);
    context.restoreGState();
}

// Renders a given scene into a bitmap of its own, without an effect and without touching the
// canvas pool.
std::optional<QImage> SceneRenderer::renderScene(VisualizerScene& scene, const SceneStyle& style, QSizeF size,
                                                 double scale)
{
    const auto pixels = pixelSize(size, scale);
    if (!pixels)
        return std::nullopt;
    auto bitmap = BitmapContext::make(pixels->width(), pixels->height());
    if (!bitmap)
        return std::nullopt;
    scenePass(*bitmap, size, [&](DrawContext& context) { scene.draw(context, size, style); });
    return bitmap->makeImage();
}

bool SceneRenderer::ensureBitmap(std::unique_ptr<BitmapContext>& bitmap, QSize pixels)
{
    if (bitmap && bitmap->width() == pixels.width() && bitmap->height() == pixels.height())
        return true;
    auto made = BitmapContext::make(pixels.width(), pixels.height());
    if (!made)
        return false;
    // Replaced only after the new bitmap exists, so a failure leaves the old one in place.
    bitmap = std::move(made);
    return true;
}

// Returns a canvas of the pool, or null when none can be made. The pointer must be used before the
// pool changes again, as image does.
SceneRenderer::Canvas* SceneRenderer::freeCanvas(QSize pixels)
{
    // A canvas is free when no frame holds it: the pool's frame is then the only copy. The pool
    // holds one size but after a resize; canvases of another size go only when one is made.
    const auto sized = [&](const Canvas& canvas) { return canvas.size == pixels; };
    for (Canvas& canvas : canvases_) {
        if (canvas.frame.isDetached() && sized(canvas))
            return &canvas;
    }
    std::erase_if(canvases_, [&](const Canvas& canvas) { return !sized(canvas); });
    std::shared_ptr<BitmapContext> made = BitmapContext::make(pixels.width(), pixels.height());
    if (!made)
        return nullptr;
    QImage frame = framing(made);
    if (frame.isNull())
        return nullptr;
    // Frames kept longer than a tick or two keep their canvas alive themselves.
    if (canvases_.size() >= keptCanvases)
        canvases_.erase(canvases_.begin());
    // The pool keeps its own frame beside the bitmap; its share count is what later tells whether
    // the canvas is free.
    canvases_.push_back({std::move(made), std::move(frame), pixels});
    return &canvases_.back();
}

QImage SceneRenderer::framing(const std::shared_ptr<BitmapContext>& bitmap)
{
    // The frames share the canvas's pixels and hold the canvas until their last copy is gone.
    auto* holder = new std::shared_ptr<BitmapContext>(bitmap);
    // This image wraps the bitmap's memory without copying it, so drawing into the canvas shows in
    // the frame. That is why a canvas must not be drawn into while a frame handed out earlier
    // still exists.
    QImage frame(
        bitmap->bytes(), bitmap->width(), bitmap->height(), bitmap->bytesPerRow(),
        QImage::Format_RGBA8888_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<BitmapContext>*>(info); }, holder);
    if (frame.isNull())
        delete holder; // an image that was not made never calls its cleanup
    return frame;
}

std::optional<QImage> SceneRenderer::image(QSizeF size, double scale)
{
    const auto pixels = pixelSize(size, scale);
    if (!pixels)
        return std::nullopt;
    // From here to the return the canvas has no other holder, so the passes may write its pixels
    // directly.
    Canvas* const canvas = freeCanvas(*pixels);
    if (!canvas)
        return std::nullopt;
    BitmapContext& bitmap = *canvas->bitmap;
    const auto drawScenes = [&](DrawContext& context) { draw(context, size); };
    switch (effect) {
    case Effect::none:
        scenePass(bitmap, size, drawScenes);
        break;
    case Effect::vhs:
        scenePass(bitmap, size, drawScenes);
        vhsPass(bitmap, pixels->width() / size.width());
        break;
    case Effect::kaleidoscope:
        // The fold reads source pixels from anywhere while it writes, so it needs a second bitmap
        // and cannot work in place.
        if (!ensureBitmap(source_, *pixels))
            return std::nullopt;
        scenePass(*source_, size, drawScenes);
        fold(*source_, bitmap);
        break;
    }
    // Alone, the pool's frame takes the ratio in place, and bits() gives it a new cache key: the
    // layers take each frame for a new picture, as a new image would be.
    if (canvas->ratio != scale) {
        canvas->frame.setDevicePixelRatio(scale);
        canvas->ratio = scale;
    }
    canvas->frame.bits();
    // Read before another pass reuses the bitmap.
    lastDrawn_ = bitmap.drawnArea();
    // The copy returned here marks the canvas as taken until the caller lets go of it.
    return canvas->frame;
}

// Reworks the finished picture in place, row by row: colour fringes, a sideways wobble, a rolling
// band with specks, and scan lines. `k` is the number of pixels per point, so the effect keeps its
// size at other scales.
void SceneRenderer::vhsPass(BitmapContext& canvas, double k)
{
    std::uint8_t* bytes = canvas.bytes();
    if (!bytes)
        return;
    const int width = canvas.width();
    const int height = canvas.height();
    const double t = style.isLight ? 0.07 : 0.16;
    const int shift = std::max(1, rendererRound(0.9 * k));
    const int stripe = std::max(1, rendererRound(k));
    // Seeded from the scene seed and the frame count, so the noise changes with each sounding
    // frame and stays put in silence.
    SceneRandom random(seed_ + frames_ * seedStep);

    // The centre travels from 0.15 of the height above the picture to 0.15 below it. As the band
    // reaches just 0.06 to either side, it is fully outside when the position wraps.
    const double centre = (std::fmod(tracking_, 1.3) - 0.15) * height;
    const double halfBand = 0.06 * height;
    // Squaring makes weak pulses barely visible: a pulse of 1 moves rows by up to 1.65 k, a pulse
    // of 0.5 by about 0.41 k.
    const double amplitude = k * pulse_ * pulse_ * 0.55 * 3;
    const double phase = spin_ * 9;
    const bool noisy = activity_ > 0.5;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    row_.resize(rowBytes);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bytes + static_cast<std::ptrdiff_t>(y) * canvas.bytesPerRow();
        // The row is copied first because its pixels are read from shifted columns, some of which
        // have already been overwritten.
        std::memcpy(row_.data(), out, rowBytes);
        const bool inBand = std::abs(y - centre) < halfBand;
        // The phase grows by 23 radians down the picture, about 3.7 waves.
        double offset = amplitude * std::sin(phase + (static_cast<double>(y) / height) * 23);
        if (inBand)
            offset += (1.4 + 1.2 * random.unit()) * k * activity_;
        const std::int64_t shiftBy = rendererRound(offset);
        const bool scanLine = (y / stripe) % 2 == 1;
        const auto column = [width](std::int64_t x) {
            // Columns beyond an edge repeat the edge pixel, so a shifted row leaves no gap.
            return static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, width - 1)) * 4;
        };
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* red = row_.data() + column(x + shift - shiftBy);
            const std::uint8_t* green = row_.data() + column(x - shiftBy);
            const std::uint8_t* blue = row_.data() + column(x - shift - shiftBy);
            double r = red[0];
            double g = green[1];
            double b = blue[2];
            // The channels come from three different pixels, so green's alpha alone might be below
            // red or blue. The maximum keeps the result a valid premultiplied colour.
            double a = std::max({static_cast<double>(green[3]), r, b});
            // The tests before the draw matter: random numbers are spent only inside a noisy band,
            // so reordering them would change the later noise.
            if (inBand && noisy && random.unit() < 0.012) {
                const double v = 160 + 95 * random.unit();
                r = g = b = std::trunc(v);
                a = std::max(a, v);
            } else if (scanLine) {
                r *= 1 - t;
                g *= 1 - t;
                b *= 1 - t;
                // The same as laying black at alpha t over the pixel. An empty pixel gains alpha
                // 40.8 for t = 0.16, so the lines show on transparent ground too, while an opaque
                // one stays at 255.
                a = a + t * 255 * (1 - a / 255);
            }
            std::uint8_t* pixel = out + static_cast<std::size_t>(x) * 4;
            pixel[0] = static_cast<std::uint8_t>(std::min(r, a));
            pixel[1] = static_cast<std::uint8_t>(std::min(g, a));
            pixel[2] = static_cast<std::uint8_t>(std::min(b, a));
            pixel[3] = static_cast<std::uint8_t>(a);
        }
    }
    // Drawn last, so the label is neither shifted nor striped.
    vhsDisplay(canvas.context(), k);
}

void SceneRenderer::vhsDisplay(DrawContext& context, double k) const
{
    context.saveGState();
    context.scaleBy(k, k);
    context.setFillColor(style.isLight ? sceneColor(0.1, 0.1, 0.12, 0.82) : sceneColor(1, 1, 1, 0.82));
    const std::string_view text = activity_ > 0.3 ? "PLAY" : "PAUSE";
    PixelFont::fill(text, context, QPointF(12, 11), 1, 1);
    const auto n = static_cast<double>(text.size());
    // The left margin, n glyphs of 3, n - 1 gaps of 1 and a space of 2: PLAY puts its symbol at
    // 29, PAUSE at 33.
    const double x = 12 + 3 * n + (n - 1) + 2;
    if (text == "PLAY") {
        const QPointF triangle[] = {QPointF(x, 11), QPointF(x + 3, 13.5), QPointF(x, 16)};
        context.beginPath();
        context.addLines(triangle);
        context.closePath();
        context.fillPath(FillRule::winding);
    } else {
        const QRectF bars[] = {QRectF(x, 11, 1, 5), QRectF(x + 2, 11, 1, 5)};
        context.fill(bars);
    }
    context.restoreGState();
}

void SceneRenderer::updatePolar(int width, int height)
{
    // The tables depend on the size alone, so they are kept until it changes.
    if (polar_.width == width && polar_.height == height)
        return;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    polar_.radius.resize(count);
    polar_.angle.resize(count);
    const float halfWidth = static_cast<float>(width) / 2;
    const float halfHeight = static_cast<float>(height) / 2;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, ++i) {
            // Measured from pixel centres, so the table is symmetric: for a width of 4, columns 0
            // and 3 lie at -1.5 and 1.5.
            const float dx = static_cast<float>(x) + 0.5f - halfWidth;
            const float dy = static_cast<float>(y) + 0.5f - halfHeight;
            polar_.radius[i] = std::sqrt(dx * dx + dy * dy);
            polar_.angle[i] = std::atan2(dy, dx);
        }
    }
    // The size is recorded last, once the tables are complete.
    polar_.width = width;
    polar_.height = height;
}

// Finds the direction with the most drawing by sampling every fifth pixel in both directions into
// 24 sectors. It reads the polar tables, so updatePolar must have run for the same size.
void SceneRenderer::findBusiest(const BitmapContext& source)
{
    const std::uint8_t* bytes = source.bytes();
    const int width = source.width();
    const int height = source.height();
    const float m = static_cast<float>(std::min(width, height));
    std::array<std::int64_t, 24> sectors{};
    for (int y = 2; y < height; y += 5) {
        const std::uint8_t* line = bytes + static_cast<std::ptrdiff_t>(y) * source.bytesPerRow();
        for (int x = 2; x < width; x += 5) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const float radius = polar_.radius[i];
            // Leaves out the centre, where sectors are too narrow to tell apart, and the corners,
            // which do not exist in every direction.
            if (!(radius > m / 6 && radius < m / 2))
                continue;
            const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
            const int mean = (pixel[0] + pixel[1] + pixel[2]) / 3;
            // On a light style the ink is what is dark but covered: opaque black weighs 255,
            // opaque white and empty pixels 0.
            const int weight = style.isLight ? std::max(0, pixel[3] - mean) : mean;
            const double position = (static_cast<double>(polar_.angle[i]) + rendererPi) / rendererTwoPi * 24;
            // An angle of exactly pi gives position 24, one past the last sector, and is held to
            // 23.
            const int sector = std::min(23, std::max(0, static_cast<int>(position)));
            sectors[static_cast<std::size_t>(sector)] += weight;
        }
    }
    std::size_t best = 0;
    std::int64_t bestSum = -1;
    for (std::size_t j = 0; j < sectors.size(); ++j) {
        // Neighbours are summed in pairs, the last with the first, so a bright spot on a sector
        // border is not split.
        const std::int64_t sum = sectors[j] + sectors[(j + 1) % sectors.size()];
        if (sum > bestSum) {
            bestSum = sum;
            best = j;
        }
    }
    // The target is the border between the two winning sectors: best = 17 gives 18 / 24 of a turn
    // minus pi, which is pi / 2. An empty picture keeps the previous target.
    if (bestSum > 0)
        busiest_ = static_cast<double>(best + 1) / 24 * rendererTwoPi - rendererPi;
}

// Fills each canvas pixel from the source pixel at the same radius but at a folded angle, which
// repeats one 30 degree wedge, mirrored, twelve times around the centre.
void SceneRenderer::fold(const BitmapContext& source, BitmapContext& canvas)
{
    const std::uint8_t* from = source.bytes();
    std::uint8_t* to = canvas.bytes();
    if (!from || !to)
        return;
    const int width = canvas.width();
    const int height = canvas.height();
    updatePolar(width, height);
    // Needs the tables from the line above. Its result does not affect this frame; update eases
    // the look direction towards it later.
    findBusiest(source);

    const auto& cosine = cosines();
    const auto& sine = sines();
    // The spin keeps growing, so it is reduced to one turn before the per-pixel work.
    const double sp = std::fmod(spin_, rendererTwoPi);
    const double lk = std::fmod(look_, rendererTwoPi);
    const double sector = rendererPi / 3;
    // The folded angle runs from 0 to 30 degrees, so starting 15 degrees earlier centres the wedge
    // on the look direction.
    const double base = lk - rendererPi / 12;
    // Converts radians to table entries. The mask with 4095 below wraps whole turns and negative
    // angles: entry -1 becomes 4095.
    const double toIndex = 4096 / rendererTwoPi;
    const float halfWidth = static_cast<float>(width) / 2;
    const float halfHeight = static_cast<float>(height) / 2;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = to + static_cast<std::ptrdiff_t>(y) * canvas.bytesPerRow();
        for (int x = 0; x < width; ++x, ++i) {
            double o = static_cast<double>(polar_.angle[i]) - sp;
            // Reduces the angle to one 60 degree sector, whose second half is then mirrored: 100
            // degrees becomes 40 and then 20.
            o -= rendererFloor(o / sector) * sector;
            if (o > rendererPi / 6)
                o = sector - o;
            // A multiplication where a division by 2 pi was: it can only move an index that lies
            // within a rounding step of an entry's edge.
            const auto index = static_cast<std::size_t>(saturatingInt64((base + o) * toIndex) & 4095);
            const float radius = polar_.radius[i];
            const double sx = rendererFloor(halfWidth + radius * cosine[index]);
            const double sy = rendererFloor(halfHeight + radius * sine[index]);
            std::uint32_t word = 0;
            // A radius that reaches a corner can point outside the source in the folded direction;
            // such pixels stay transparent.
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                const std::uint8_t* pixel =
                    from + static_cast<std::ptrdiff_t>(sy) * source.bytesPerRow() + static_cast<std::ptrdiff_t>(sx) * 4;
                word = rendererWord(pixel);
            }
            std::memcpy(out + static_cast<std::size_t>(x) * 4, &word, sizeof word);
        }
    }
}

} // namespace modernui
