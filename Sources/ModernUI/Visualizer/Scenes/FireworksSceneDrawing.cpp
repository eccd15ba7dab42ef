/*
 * Paints the fireworks state onto a DrawContext, from back to front: plain stars, sparkling stars,
 * burst flashes (dark style only), ember glows, then particles and rockets. Particles and rockets
 * become sprites whose integer key encodes colour and brightness; a counting sort groups equal
 * keys so that each group shares one fill colour. Positions, ages and colours are only read here,
 * while the buffers in the state are refilled every frame to save allocations. Fractions of the
 * area become points through one helper, and sizes scale with the shorter side.
 */
#include "ModernUI/Visualizer/Scenes/FireworksScene.hpp"

#include "ModernUI/Drawing/SceneGradient.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui {

namespace {

RGB fireworksSpark(const SceneStyle& style, int index)
{
    // At least 1, so an empty spark list never causes a division by zero. The double modulo also
    // wraps negative indices: with five sparks, -1 gives 4.
    const int count = std::max(static_cast<int>(style.sparks.size()), 1);
    return style.spark(((index % count) + count) % count);
}

// Class 0 is the ink, moved halfway to white on a dark style. Classes 1 to 4 are the four sparks
// and 5 to 8 the same sparks for embers, so classes 2 and 6 both use spark 1; on a dark style
// embers are mixed much further towards white.
RGB fireworksClassColour(const SceneStyle& style, int colourClass)
{
    const RGB& ink = style.ink;
    if (colourClass == 0)
        return style.isLight ? ink
                             : RGB(ink.r + (1 - ink.r) * 0.5, ink.g + (1 - ink.g) * 0.5, ink.b + (1 - ink.b) * 0.5);
    const RGB c = fireworksSpark(style, (colourClass - 1) % 4);
    if (style.isLight)
        return RGB(c.r * 0.82, c.g * 0.82, c.b * 0.82);
    const double k = colourClass <= 4 ? 0.08 : 0.55;
    return RGB(c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k);
}

// A soft disc that falls to 35% of its alpha at 45% of the radius and to nothing at the edge.
// Draws nothing when the gradient cannot be made.
void fireworksGlow(DrawContext& context, const RGB& colour, double alpha, QPointF centre, double radius)
{
    const std::array<QColor, 3> colours{colour.cgColor(alpha), colour.cgColor(0.35 * alpha), colour.cgColor(0)};
    const std::array<double, 3> locations{0, 0.45, 1};
    if (const auto gradient = SceneGradient::make(colours, locations))
        context.drawRadialGradient(*gradient, centre, 0, centre, radius);
}

} // namespace

void FireworksScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double W = size.width();
    const double H = size.height();
    // Written as negated comparisons so that a NaN size also returns here.
    if (!(W > 0) || !(H > 0))
        return;
    const double u = std::min(W, H) / 92;
    const double m = style.isLight ? 0.75 : 1;
    const auto at = [&](double x, double y) { return QPointF(W * x, H * y); };

    // Plain stars are collected one alpha at a time, so the fill colour is set at most three times
    // however many stars there are.
    for (int j = 0; j < 3; ++j) {
        s.rects.clear();
        for (const SkyStar& star : s.sky) {
            if (star.sparkle)
                continue;
            const double b = star.bright * (0.8 + 0.2 * std::sin(star.phase));
            const double raw = (b - 0.16) / 0.1;
            const int level = raw < 0 ? 0 : (raw > 1 ? 2 : static_cast<int>(raw));
            if (level != j)
                continue;
            // A square of side 1.77 r has nearly the area of a circle of radius r (the square root
            // of pi is about 1.772), so it can stand in for a dot at this size.
            const double w = 1.77 * star.size * u;
            const QPointF c = at(star.x, star.y);
            s.rects.emplace_back(c.x() - w / 2, c.y() - w / 2, w, w);
        }
        if (!s.rects.empty()) {
            context.setFillColor(style.ink.cgColor((0.2 + 0.11 * j) * m));
            context.fill(std::span<const QRectF>(s.rects));
        }
    }

    for (const SkyStar& star : s.sky) {
        if (!star.sparkle)
            continue;
        // t swings between 0.5 and 1, so the long points reach 2.4 u to 2.7 u while the inner
        // corners stay fixed, and the star pulses in both size and alpha.
        const double t = 0.75 + 0.25 * std::sin(star.phase);
        const double r = u * (2.1 + 0.6 * t);
        const double o = 0.42 * u;
        const QPointF c = at(star.x, star.y);
        const double cx = c.x();
        const double cy = c.y();
        const std::array<QPointF, 8> points{QPointF(cx + r, cy),     QPointF(cx + o, cy + o), QPointF(cx, cy + r),
                                            QPointF(cx - o, cy + o), QPointF(cx - r, cy),     QPointF(cx - o, cy - o),
                                            QPointF(cx, cy - r),     QPointF(cx + o, cy - o)};
        context.setFillColor(style.ink.cgColor(star.bright * t * m));
        context.beginPath();
        context.moveTo(points[0]);
        context.addLines(std::span<const QPointF>(points).subspan(1));
        context.closePath();
        context.fillPath(FillRule::winding);
    }

    if (!style.isLight) {
        for (const Flash& flash : s.flashes) {
            // The disc grows from 0.7 to 1.2 times its size over 0.35 s as the alpha falls with
            // the square: at 0.175 s it is 0.125. The square would rise again after 0.35 s, so
            // flashes have to be removed by then.
            const double q = flash.age / 0.35;
            const double R = W * flash.size * (0.7 + 0.5 * q);
            const double a = 0.5 * (1 - q) * (1 - q);
            if (R > 0 && a > 0)
                fireworksGlow(context, fireworksSpark(style, flash.colour).mixed(RGB::white, 0.4), a,
                              at(flash.x, flash.y), R);
        }
    }

    const double glowK = style.isLight ? 0.22 : 0.5;
    if (5.5 * u > 0) {
        for (const Particle& p : s.particles) {
            if (!p.ember)
                continue;
            // Fades in over the first half second and out over the last 30% of life. An ember of
            // life 4 at age 3.4 has 0.15 / 0.3 = 0.5 left, which is 0.25 on a dark style.
            const double g = std::min((1 - p.age / p.life) / 0.3, 1.0) * std::min(2 * p.age, 1.0) * glowK;
            if (g > 0)
                fireworksGlow(context, fireworksSpark(style, p.colour), g, at(p.x, p.y), 5.5 * u);
        }
    }

    s.sprites.clear();
    for (const Particle& p : s.particles) {
        const double J = p.age / p.life;
        double b = 0;
        if (p.ember)
            b = p.twinkle * std::min(2 * p.age, 1.0) * 0.9 * std::min((1 - J) / 0.3, 1.0);
        else
            b = p.twinkle * (J < 0.3 ? 1 : std::pow(std::max(1 - (J - 0.3) / 0.7, 0.0), 1.2));
        int colourClass = 0;
        // On a dark style a fresh spark stays in class 0 for 0.1 s, so a burst starts hot and then
        // takes its colour. Colour 2 becomes class 3 for a spark and class 7 for an ember.
        if (p.colour >= 0 && (style.isLight || p.ember || !(p.age < 0.1)))
            colourClass = ((p.colour % 4) + 4) % 4 + (p.ember ? 5 : 1);
        // This form also drops a NaN brightness, which must not reach the integer conversion
        // below.
        if (!(b > 0.02))
            continue;
        Sprite sprite;
        sprite.head = at(p.x, p.y);
        sprite.tail = at(p.lagX, p.lagY);
        sprite.radius = u * std::max(p.size * (1 - 0.35 * J), 0.62);
        // Brightness is cut into eight levels: class 3 at 0.5 gives 8 x 3 + 4 = 28. The largest
        // key is 71.
        sprite.key = 8 * colourClass + std::min(static_cast<int>(8 * b), 7);
        sprite.square = !p.ember && p.age < 0.07;
        s.sprites.push_back(sprite);
    }
    // Rockets take key 7, the brightest level of class 0, so they are painted before every sprite
    // with a spark colour.
    for (const Rocket& r : s.rockets)
        s.sprites.push_back({at(r.x, r.y), at(r.lagX, r.lagY), 0.85 * u, 7, false});
    if (s.sprites.empty())
        return;

    // Counting into key + 1 makes the running sum leave, at each key, the number of sprites with
    // smaller keys, which is that key's first slot. Keys 7, 28, 7 give slot 0 for key 7 and slot 2
    // for key 28. The buffer is not sized here and needs at least 73 entries.
    std::fill(s.counts.begin(), s.counts.end(), 0);
    for (const Sprite& sprite : s.sprites)
        ++s.counts[static_cast<std::size_t>(sprite.key + 1)];
    for (std::size_t j = 0; j + 1 < s.counts.size(); ++j)
        s.counts[j + 1] += s.counts[j];
    s.sorted.resize(s.sprites.size());
    // The increment moves the slot on for the next sprite of the same key, so equal keys keep
    // their order.
    for (const Sprite& sprite : s.sprites)
        s.sorted[static_cast<std::size_t>(s.counts[static_cast<std::size_t>(sprite.key)]++)] = sprite;

    for (std::size_t start = 0; start < s.sorted.size();) {
        const int key = s.sorted[start].key;
        std::size_t end = start;
        while (end < s.sorted.size() && s.sorted[end].key == key)
            ++end;
        // Undoes the key: level 4 gives alpha 4.6 / 8 = 0.575 and level 7 gives 0.95.
        context.setFillColor(fireworksClassColour(style, key / 8).cgColor(std::min((key % 8 + 0.6) * 0.125, 1.0)));
        s.rects.clear();
        int pending = 0;
        context.beginPath();
        for (std::size_t i = start; i < end; ++i) {
            const Sprite& sprite = s.sorted[i];
            const double r = sprite.radius;
            const QPointF h = sprite.head;
            const double ddx = h.x() - sprite.tail.x();
            const double ddy = h.y() - sprite.tail.y();
            const double d = std::hypot(ddx, ddy);
            // Fresh sparks, and tiny ones that have hardly moved, are cheap squares; the rest
            // become a streak or an octagon.
            if (sprite.square || (d <= 0.8 * r && r < 0.78)) {
                const double w = 1.77 * r;
                s.rects.emplace_back(h.x() - w / 2, h.y() - w / 2, w, w);
                continue;
            }
            if (d > 0.8 * r) {
                const double dx = ddx / d;
                const double dy = ddy / d;
                // Half of an octagon facing the direction of travel; joined to the tail point it
                // makes a tapering streak with a blunt head.
                const std::array<QPointF, 5> points{
                    h + r * QPointF(-dy, dx), h + 0.7071 * r * QPointF(dx - dy, dx + dy), h + r * QPointF(dx, dy),
                    h + 0.7071 * r * QPointF(dx + dy, dy - dx), h + r * QPointF(dy, -dx)};
                context.moveTo(sprite.tail);
                context.addLines(points);
                context.closePath();
            } else {
                // Cosine and sine of 22.5 degrees, so all eight corners lie at distance r from the
                // centre.
                const double c = 0.9239 * r;
                const double o = 0.3827 * r;
                const double cx = h.x();
                const double cy = h.y();
                const std::array<QPointF, 8> points{
                    QPointF(cx + c, cy + o), QPointF(cx + o, cy + c), QPointF(cx - o, cy + c), QPointF(cx - c, cy + o),
                    QPointF(cx - c, cy - o), QPointF(cx - o, cy - c), QPointF(cx + o, cy - c), QPointF(cx + c, cy - o)};
                context.moveTo(points[0]);
                context.addLines(std::span<const QPointF>(points).subspan(1));
                context.closePath();
            }
            // Outlines are filled in batches to keep each path small: 45 of them take fills of 20,
            // 20 and 5.
            if (++pending == 20) {
                context.fillPath(FillRule::winding);
                pending = 0;
            }
        }
        if (pending > 0)
            context.fillPath(FillRule::winding);
        context.beginPath();
        if (!s.rects.empty())
            context.fill(std::span<const QRectF>(s.rects));
        start = end;
    }
}

} // namespace modernui
