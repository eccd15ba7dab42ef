/*
 * Moves a set of wax blobs with a small heat simulation and paints them as one merged surface.
 * update eases the music into an energy that drives heat, lift and sway, and raises moved when
 * something shifts enough to matter. draw repaints the stored still while moved is down and size
 * and style match; otherwise it clears the flag, lets render sum the blobs into field and colour
 * pixels from it, and has image copy those pixels into a new still. render reads the cached paints
 * unchecked and image needs pixels of the same size, so the order of steps in draw has to stay.
 */
#include "ModernUI/Visualizer/Scenes/LavaScene.hpp"

#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace modernui {

namespace {

constexpr double lavaTwoPi = 2 * std::numbers::pi;

double lavaClamp(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

std::uint32_t lavaByte(double x)
{
    // Clamping first keeps an overshoot from spilling into the next byte when lavaPixel shifts it;
    // adding 0.5 rounds to nearest, so 0.5 gives floor(128.0) = 128.
    return static_cast<std::uint32_t>(std::floor(lavaClamp(x, 0, 1) * 255 + 0.5));
}

std::uint32_t lavaPixel(double r, double g, double b, double a)
{
    return lavaByte(r) | (lavaByte(g) << 8) | (lavaByte(b) << 16) | (lavaByte(a) << 24);
}

// Two beats close together reach the cap of 0.18, which keeps the stretch factors in render
// between 0.82 and 1.18. The amplitude halves about every 0.2 s (ln 2 / 3.5), while the phase
// turns 3.2 times a second even at zero amplitude.
void lavaWobble(LavaScene::Blob& blob, bool beat, double dt)
{
    if (beat)
        blob.wobble = std::min(blob.wobble + 0.11, 0.18);
    blob.wobble *= std::exp(-3.5 * dt);
    blob.wobblePhase += lavaTwoPi * 3.2 * dt;
}

} // namespace

LavaScene::LavaScene(std::uint64_t seed)
{
    Blob& pool = state_.pool;
    pool.home = 0.5;
    pool.x = 0.5;
    // The centre lies below the bottom edge, so just the upper part of the pool shows; update
    // sways and wobbles the pool but leaves y alone.
    pool.y = 1.04;
    pool.heat = 1;
    pool.lift = 0.75;
    pool.exchange = 1;
    pool.cools = 0.34;
    pool.warms = 0.76;
    pool.radius = 0.36;
    pool.squash = 0.36;
    pool.swaySpeed = 0.35;

    SceneRandom random(seed);
    std::array<int, 6> order{0, 1, 2, 3, 4, 5};
    // Fisher-Yates shuffle of the six column slots; the min keeps j in range even for a draw of
    // exactly 1. The order of draws is part of what a seed means: adding or moving one changes the
    // values drawn after it.
    for (int i = 5; i >= 1; --i) {
        const int j = std::min(i, static_cast<int>(std::floor(random.unit() * (i + 1))));
        if (j < i)
            std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    }
    for (std::size_t n = 0; n < order.size(); ++n) {
        const double s = order[n];
        Blob& blob = state_.blobs[n];
        // A blob rests 0.3 to 0.7 of the way into its slot for draws of 0 to 1, so neighbours
        // start at least 0.068 apart. Slot 0 with a draw of 0.5 gives 0.16 + 0.68 * 0.5 / 6 =
        // 0.217.
        blob.home = 0.16 + 0.68 * (s + 0.3 + 0.4 * random.unit()) / 6;
        blob.x = blob.home;
        blob.heat = random.unit();
        blob.y = 0.25 + 0.6 * random.unit();
        blob.lift = 0.5 + 0.45 * random.unit();
        blob.exchange = 0.6 + 0.9 * random.unit();
        // With draws of 0 to 1, cools ends at 0.42 and warms starts at 0.70, which leaves a band
        // between them where update holds the heat steady.
        blob.cools = 0.26 + 0.16 * random.unit();
        blob.warms = 0.7 + 0.14 * random.unit();
        blob.radius = 0.075 + 0.04 * random.unit();
        blob.sway = lavaTwoPi * random.unit();
        blob.swaySpeed = 0.5 + 0.6 * random.unit();
        blob.wobblePhase = lavaTwoPi * random.unit();
    }
}

void LavaScene::update(const VisualizerInput& input, double dt)
{
    // A bad step becomes 0, which freezes the motion, though a beat in the same input still raises
    // the wobble.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    State& s = state_;
    const double target = std::min(1.1 * input.level + 0.5 * input.bass, 1.4);
    s.energy += (1 - std::exp(-dt / 0.6)) * (target - s.energy);
    // Friction grows as the energy drops below 0.35, from a rate of 1.5 to 2.9 per second at zero
    // energy, so blobs settle sooner in silence.
    const double damp = std::exp(-dt * (1.5 + 4 * std::max(0.35 - s.energy, 0.0)));

    for (Blob& blob : s.blobs) {
        const double x0 = blob.x;
        const double y0 = blob.y;
        // Between the two limits the target is the blob's own heat, so nothing changes there. This
        // lag carries a blob through the middle instead of letting it hover.
        const double heatTarget = blob.y > blob.warms ? 1 : (blob.y < blob.cools ? 0 : blob.heat);
        blob.heat += (1 - std::exp(-1.1 * dt * s.energy * blob.exchange)) * (heatTarget - blob.heat);
        // Heat above 0.5 pushes up and heat below it pulls down, scaled by the energy, so silence
        // leaves friction alone. The new velocity is used for the position straight away.
        blob.vy = damp * (blob.vy - dt * s.energy * blob.lift * (blob.heat - 0.5));
        blob.y += dt * blob.vy;
        // At a limit just the outward part of the velocity is removed, so a blob already turning
        // back leaves at once.
        if (blob.y < 0.16) {
            blob.y = 0.16;
            blob.vy = std::max(blob.vy, 0.0);
        } else if (blob.y > 0.95) {
            blob.y = 0.95;
            blob.vy = std::min(blob.vy, 0.0);
        }
        blob.sway += s.energy * dt * blob.swaySpeed * 0.7;
        // x is computed afresh from home and the phase, not accumulated, so it cannot drift
        // further than 0.06 from its resting place.
        blob.x = blob.home + 0.06 * std::sin(blob.sway);
        if (std::abs(blob.x - x0) + std::abs(blob.y - y0) > 1e-6)
            s.moved = true;
    }

    const double poolX = s.pool.x;
    s.pool.sway += s.energy * dt * s.pool.swaySpeed * 0.7;
    s.pool.x = 0.5 + 0.05 * std::sin(s.pool.sway);

    for (Blob& blob : s.blobs)
        lavaWobble(blob, input.beat, dt);
    lavaWobble(s.pool, input.beat, dt);

    // A wobble changes the shape without moving the centre, so it needs its own test. From 0.18 it
    // takes about 2.1 s to fall under 1e-4, after which draw can reuse its still.
    if (s.pool.wobble > 1e-4 || std::abs(s.pool.x - poolX) > 1e-6)
        s.moved = true;
    for (const Blob& blob : s.blobs)
        if (blob.wobble > 1e-4)
            s.moved = true;
}

LavaScene::Paints LavaScene::paints(const SceneStyle& style)
{
    Paints p{style, {}, {}, {}, {}, {}, 1};
    if (style.isLight) {
        p.rimTop = style.accent;
        p.rimBottom = style.accent.mixed(style.ink, 0.5);
        p.coreTop = style.accent.mixed(RGB::white, 0.25);
        p.coreBottom = style.accent;
        p.shine = style.accent.mixed(RGB::white, 0.55);
        p.opacity = 0.92f;
        return p;
    }
    // The ink stands in for an empty list, so that sparks[0] below exists.
    const std::vector<RGB> sparks = style.sparks.empty() ? std::vector<RGB>{style.ink} : style.sparks;
    std::size_t best = 0;
    double bestWarmth = 0;
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        const RGB& c = sparks[i];
        // Red over blue counts most, green over blue a little: (1, 0.5, 0) scores 1.15 and (0, 1,
        // 1) scores -1. A best score of 0.2 or less falls back to the first spark.
        const double warmth = (c.r - c.b) + 0.3 * (c.g - c.b);
        // The test for i == 0 lets a negative first score replace the initial 0; ties keep the
        // earlier spark.
        if (i == 0 || warmth > bestWarmth) {
            best = i;
            bestWarmth = warmth;
        }
    }
    const RGB base = bestWarmth > 0.2 ? sparks[best] : sparks[0];
    const RGB::HSB hsb = base.hsb();
    p.rimTop = RGB::fromHSB(hsb.hue, 1.3 * hsb.saturation, 0.85 * hsb.brightness);
    p.rimBottom = RGB::fromHSB(hsb.hue - 0.03, 1.4 * hsb.saturation, 0.55 * hsb.brightness);
    p.coreTop = base.mixed(RGB::white, 0.5);
    p.coreBottom = base.mixed(RGB::white, 0.12);
    p.shine = RGB::white;
    p.opacity = 0.97f;
    return p;
}

QImage LavaScene::image(int width, int height) const
{
    if (width < 1 || height < 1
        || state_.pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull())
        return {};
    const auto* source = state_.pixels.data();
    for (int row = 0; row < height; ++row) {
        auto* line = result.scanLine(row);
        for (int column = 0; column < width; ++column) {
            const std::uint32_t v = source[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)
                                           + static_cast<std::size_t>(column)];
            // Writing single bytes gives the R, G, B, A memory order of this format whatever the
            // machine's byte order.
            line[4 * column] = static_cast<uchar>(v & 0xFF);
            line[4 * column + 1] = static_cast<uchar>((v >> 8) & 0xFF);
            line[4 * column + 2] = static_cast<uchar>((v >> 16) & 0xFF);
            line[4 * column + 3] = static_cast<uchar>(v >> 24);
        }
    }
    return result;
}

void LavaScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    if (!s.paints || !(s.paints->style == style))
        s.paints = paints(style);
    const double width = size.width();
    const double height = size.height();
    // The negated comparisons also turn away NaN sizes.
    if (!(width >= 1) || !(height >= 1))
        return;
    const double p = lavaClamp(std::abs(context.deviceScale()), 1, 3);
    // The saturating cast and the cap of 16384 bound the bitmap for huge sizes; 200 points at
    // scale 2 give 400 pixels.
    const auto w = static_cast<int>(std::min<std::int64_t>(saturatingInt64(std::round(p * width)), 1 << 14));
    const auto h = static_cast<int>(std::min<std::int64_t>(saturatingInt64(std::round(p * height)), 1 << 14));

    // A null image is remembered too, so a failed bitmap is not tried again until something moves
    // or the size or style changes.
    if (!s.moved && s.still && s.still->width == w && s.still->height == h && s.still->style == style) {
        if (!s.still->image.isNull()) {
            context.saveGState();
            context.setInterpolationQuality(InterpolationQuality::none);
            context.draw(s.still->image, QRectF(0, 0, width, height));
            context.restoreGState();
        }
        return;
    }
    s.moved = false;
    render(w, h);
    s.still = Still{image(w, h), style, w, h};
    if (!s.still->image.isNull()) {
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(s.still->image, QRectF(0, 0, width, height));
        context.restoreGState();
    }
}

void LavaScene::render(int width, int height)
{
    State& s = state_;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // field must start at zero because addBlob adds into it; old pixels may stay, since the
    // colouring pass writes each of them.
    if (s.field.size() != count) {
        s.field.assign(count, 0.0f);
        s.pixels.assign(count, 0);
    } else {
        std::fill(s.field.begin(), s.field.end(), 0.0f);
    }
    const double W = width;
    const double H = height;
    const auto addBlob = [&](const Blob& blob) {
        const double q = std::sin(blob.wobblePhase) * blob.wobble;
        // A lone blob's falloff (1 - d2)^3 equals the surface level 0.25 at d = 0.608, so this
        // makes the visible edge fall at radius. Radius 0.1 at width 400 gives a support of 65.8
        // pixels and an edge at 40.
        const double support = blob.radius * W / 0.608;
        // The two radii stretch in opposite directions, so the area changes by no more than about
        // 3% at the largest wobble.
        const double rx = (1 + q) * support;
        const double ry = blob.squash * (1 - q) * support;
        if (!(rx > 0) || !(ry > 0))
            return;
        const double cx = blob.x * W;
        const double cy = blob.y * H;
        const std::int64_t rowFrom = std::max<std::int64_t>(0, saturatingInt64(cy - ry));
        const std::int64_t rowTo = std::min<std::int64_t>(saturatingInt64(cy + ry) + 1, height - 1);
        const std::int64_t columnFrom = std::max<std::int64_t>(0, saturatingInt64(cx - rx));
        const std::int64_t columnTo = std::min<std::int64_t>(saturatingInt64(cx + rx) + 1, width - 1);
        const auto fcx = static_cast<float>(cx);
        const auto fcy = static_cast<float>(cy);
        const auto frx = static_cast<float>(rx);
        const auto fry = static_cast<float>(ry);
        for (std::int64_t row = rowFrom; row <= rowTo; ++row) {
            const float dy = (static_cast<float>(row) + 0.5f - fcy) / fry;
            float* line = s.field.data() + row * width;
            for (std::int64_t column = columnFrom; column <= columnTo; ++column) {
                const float dx = (static_cast<float>(column) + 0.5f - fcx) / frx;
                const float d2 = dx * dx + dy * dy;
                if (d2 < 1) {
                    // The cube fades to zero smoothly at the support's edge, so the bounding box
                    // leaves no seam. Contributions add up: two blobs of 0.15 each make 0.30,
                    // above the surface level, and so merge.
                    const float k = 1 - d2;
                    line[column] += k * k * k;
                }
            }
        }
    };
    for (const Blob& blob : s.blobs)
        addBlob(blob);
    addBlob(s.pool);

    const Paints& paint = *s.paints;
    const bool dark = !paint.style.isLight;
    const double opacity = paint.opacity;
    // Roughly the field's slope per pixel at the surface of a round blob of radius 0.095; it makes
    // the highlight test independent of resolution.
    const double g0 = 0.8816 / (0.095 * W);
    const RGB& shine = paint.shine;
    for (int row = 0; row < height; ++row) {
        // The vertical blend runs from 0 at a quarter of the height to 1 at nine tenths.
        const double t = lavaClamp((row / H - 0.25) / 0.65, 0, 1);
        const double rimR = paint.rimTop.r + (paint.rimBottom.r - paint.rimTop.r) * t;
        const double rimG = paint.rimTop.g + (paint.rimBottom.g - paint.rimTop.g) * t;
        const double rimB = paint.rimTop.b + (paint.rimBottom.b - paint.rimTop.b) * t;
        const double coreR = paint.coreTop.r + (paint.coreBottom.r - paint.coreTop.r) * t;
        const double coreG = paint.coreTop.g + (paint.coreBottom.g - paint.coreTop.g) * t;
        const double coreB = paint.coreTop.b + (paint.coreBottom.b - paint.coreTop.b) * t;
        const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int column = 0; column < width; ++column) {
            const std::size_t i = base + static_cast<std::size_t>(column);
            const double v = s.field[i];
            if (v <= 0.05) {
                s.pixels[i] = 0;
                continue;
            }
            const double left = column > 0 ? s.field[i - 1] : v;
            const double right = column + 1 < width ? s.field[i + 1] : v;
            const double above = row > 0 ? s.field[i - static_cast<std::size_t>(width)] : v;
            const double below = row + 1 < height ? s.field[i + static_cast<std::size_t>(width)] : v;
            const double gx = (right - left) / 2;
            const double gy = (below - above) / 2;
            const double g = std::sqrt(gx * gx + gy * gy);
            const double m = std::min((v - 0.05) / 0.2, 1.0);
            // In dark styles the halo grows from 0 at field 0.05 to 0.4 at the surface; at 0.15, m
            // is 0.5 and the alpha about 0.14.
            const double glowAlpha = dark ? 0.4 * m * std::sqrt(m) : 0;
            // Field excess over slope estimates the distance to the surface in pixels, and adding
            // 0.5 turns it into coverage for a soft edge about a pixel wide. 0.26 with slope 0.04
            // gives 0.75. The floor of 0.004 prevents a division by zero on flat spots.
            double k = (v - 0.25) / std::max(g, 0.004) + 0.5;
            if (k <= 0.003) {
                s.pixels[i] =
                    glowAlpha <= 0.004 ? 0 : lavaPixel(rimR * glowAlpha, rimG * glowAlpha, rimB * glowAlpha, glowAlpha);
                continue;
            }
            k = std::min(k, 1.0);
            const double c = lavaClamp((v - 0.25) / 0.8, 0, 1);
            const double depth = std::sqrt(c);
            double bodyR = rimR + (coreR - rimR) * depth;
            double bodyG = rimG + (coreG - rimG) * depth;
            double bodyB = rimB + (coreB - rimB) * depth;
            // The slope points into the wax, so f is positive on upper-left edges, where the shine
            // goes. The fourth power narrows it and 1 - c fades it inwards; the slope test also
            // keeps g above zero for the division.
            if (g > 0.25 * g0) {
                const double f = std::max((0.55 * gx + 0.83 * gy) / g, 0.0);
                const double f2 = f * f;
                const double amount = std::min((g / g0 - 0.25) * 1.5, 1.0) * f2 * f2 * (1 - c) * 0.8;
                bodyR += amount * (shine.r - bodyR);
                bodyG += amount * (shine.g - bodyG);
                bodyB += amount * (shine.b - bodyB);
            }
            const double A = opacity * k;
            // Lays the body over the halo. Each colour is weighted by its own alpha, so the result
            // is already premultiplied, as the image format requires.
            const double behind = glowAlpha * (1 - A);
            s.pixels[i] =
                lavaPixel(rimR * behind + bodyR * A, rimG * behind + bodyG * A, rimB * behind + bodyB * A, A + behind);
        }
    }
}

double LavaScene::glow() const
{
    return 0.2;
}

} // namespace modernui
