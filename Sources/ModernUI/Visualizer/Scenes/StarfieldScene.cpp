/*
 * Flies the viewer through a fixed pool of stars towards a wandering vanishing point, with music
 * setting the pace. The constructor scatters the stars; each update turns the input into activity,
 * speed and flash, advances the travel distance, moves stars nearer and respawns those that pass
 * or leave the picture. Drawing reads that state and changes only its sorting and rectangle
 * buffers, so repeating a draw does not move the flight. Both halves derive the camera from travel
 * alone, which keeps culling, spawning and drawing in one projection.
 */
#include "ModernUI/Visualizer/Scenes/StarfieldScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace modernui {

namespace {

// Shapes filled per path: keeps each fill's path short.
constexpr int starfieldShapesPerFill = 20;

// NaN, infinite, zero and negative steps all become 0, which leaves the eased values and star
// depths where they were. Long finite steps pass through uncapped.
double starfieldSafeDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

// Exponential easing: a step of dt = tau closes about 63% of the gap, and no positive step
// overshoots. With a fixed target, two half steps land where one full step does, so the result
// does not depend on frame rate.
double starfieldApproach(double value, double target, double dt, double tau)
{
    return value + (target - value) * (1 - std::exp(-dt / tau));
}

RGB starfieldLighten(const RGB& c, double t)
{
    return RGB(c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t);
}

} // namespace

// Sums of sines bound the drift: the vanishing point stays within 0.33 to 0.67 across and 0.36 to
// 0.64 down, and the roll within 0.32 radians either way. The input is distance, not time, so the
// camera rests when the speed is 0.
StarfieldScene::Camera StarfieldScene::camera(double travel)
{
    const double t = 0.55 * travel;
    Camera result;
    result.roll = 0.32 * std::sin(0.45 * t + 0.9);
    result.vx = 0.5 + 0.12 * std::sin(t + 0.4) + 0.05 * std::sin(2.3 * t + 1);
    result.vy = 0.5 + 0.1 * std::sin(0.8 * t + 1.7) + 0.04 * std::sin(1.9 * t + 0.5);
    return result;
}

// The perspective factor 0.5 / depth with depth held between 0.001 and 1.6; 0.3125 is 0.5 / 1.6,
// so there is no jump at the limit.
double StarfieldScene::tailFactor(double tailDepth)
{
    return tailDepth > 1.6 ? 0.3125 : 0.5 / std::max(tailDepth, 0.001);
}

StarfieldScene::Mark StarfieldScene::mark(const Star& star, const Camera& camera, QSizeF size, double speed)
{
    const double width = size.width();
    const double height = size.height();
    const double c = std::cos(camera.roll);
    const double s = std::sin(camera.roll);
    const double cx = width * camera.vx;
    const double cy = height * camera.vy;
    Mark result;
    result.unit = std::min(width, height) / 92;
    result.size = result.unit * (1.05 * std::pow(std::max(1 - star.z, 0.0), 1.6) + 0.62);
    const double x = c * star.x - s * star.y;
    const double y = s * star.x + c * star.y;
    const double depth = std::max(star.z, 0.001);
    result.head = QPointF(cx + width * x * 0.5 / depth, cy + height * y * 0.5 / depth);
    // The tail is the same star projected slightly deeper. At z = 0.2 and speed 0.5 its depth is
    // 0.2425, so the factor falls from 2.5 at the head to about 2.06, nearer the vanishing point.
    // At speed 0 the two ends coincide and no streak is chosen.
    const double factor = tailFactor(star.z + 0.085 * speed);
    result.tail = QPointF(cx + width * x * factor, cy + height * y * factor);
    const double length = std::hypot(result.head.x() - result.tail.x(), result.head.y() - result.tail.y());
    if (length > 0.8 * result.size)
        result.shape = Shape::streak;
    else
        result.shape = result.size < 0.78 ? Shape::square : Shape::octagon;
    return result;
}

StarfieldScene::StarfieldScene(std::uint64_t seed)
{
    // Must come before the spawns below, which draw from this generator.
    state_.random = SceneRandom(seed);
    state_.stars.reserve(starCount);
    for (int i = 0; i < starCount; ++i) {
        const double u = state_.random.unit();
        // Squaring u crowds the stars towards the far end: u = 0.5 gives a depth of 0.775, not
        // 0.55.
        state_.stars.push_back(spawn(1 - 0.9 * u * u, true));
    }
    // Holds every star index once. Drawing only permutes it, and respawning reuses the slot, so it
    // stays valid for the scene's life.
    state_.order.resize(starCount);
    for (int i = 0; i < starCount; ++i)
        state_.order[static_cast<std::size_t>(i)] = i;
    state_.keys.assign(starCount, 0);
    state_.rects.reserve(starCount);
}

StarfieldScene::Star StarfieldScene::spawn(double z, bool settled)
{
    // Separate statements fix the order of the draws, so a seed gives a repeatable field.
    const double u1 = state_.random.unit();
    const double u2 = state_.random.unit();
    const double u3 = state_.random.unit();
    Star star;
    star.tint = u3 < 0.2 ? state_.random.integer(4) : -1;
    const Camera cam = camera(state_.travel);
    const double sx = 1.12 * u1 - 0.06;
    const double sy = 1.12 * u2 - 0.06;
    // Undoes the projection's 0.5 / depth: with z = 0.5, sx = 0.8 and a vanishing point at 0.5, tx
    // is 0.3, which projects back to 0.8.
    const double tx = 2 * z * (sx - cam.vx);
    const double ty = 2 * z * (sy - cam.vy);
    const double c = std::cos(cam.roll);
    const double s = std::sin(cam.roll);
    // The inverse turn, so the star is drawn exactly at (sx, sy).
    star.x = c * tx + s * ty;
    star.y = c * ty - s * tx;
    star.z = z;
    // An age of 10 is past the 0.35 second fade-in, so the first field shows at full strength;
    // later stars start invisible.
    star.age = settled ? 10 : 0;
    return star;
}

void StarfieldScene::update(const VisualizerInput& input, double dt)
{
    dt = starfieldSafeDt(dt);
    const double level = input.level;
    const double bass = input.bass;
    const double pulse = input.pulse;

    // Smoothstep over levels 0.02 to 0.10: silence gives 0, 0.06 gives 0.5, and anything from 0.10
    // up gives 1.
    const double gate = std::clamp((level - 0.02) / 0.08, 0.0, 1.0);
    const double g = gate * gate * (3 - 2 * gate);
    state_.activity = starfieldApproach(state_.activity, g, dt, g > state_.activity ? 0.1 : 0.08);

    const double target =
        (0.38 * level + 0.07 + 0.12 * bass + (0.5 * bass + 0.5) * 1.5 * pulse * pulse) * state_.activity;
    // Speeds up quickly, coasts down slowly while music plays, and brakes faster once activity
    // drops to 0.5 or below.
    const double speedTau = state_.speed < target ? 0.05 : (state_.activity > 0.5 ? 0.28 : 0.09);
    state_.speed = starfieldApproach(state_.speed, target, dt, speedTau);
    // Easing alone would only creep towards 0; the cut brings the flight to a real stop.
    if (state_.speed < 0.0001)
        state_.speed = 0;

    state_.flash *= std::exp(-6 * dt);
    state_.flash = input.beat ? std::max(state_.flash, 1.0) : std::max(state_.flash, 0.0);
    // Applied on every update, so below full activity the flash fades faster than the exponential
    // decay alone.
    state_.flash *= state_.activity;

    // Advanced before the camera is taken, so the test below and any spawn use the same view.
    state_.travel += dt * state_.speed;
    const Camera cam = camera(state_.travel);
    const double c = std::cos(cam.roll);
    const double s = std::sin(cam.roll);
    for (Star& star : state_.stars) {
        star.z -= dt * state_.speed;
        star.age += dt;
        // A long step can carry z to 0 or below before the near limit is checked, so the divisor
        // is floored.
        const double depth = std::max(star.z, 0.001);
        const double px = cam.vx + 0.5 * (c * star.x - s * star.y) / depth;
        const double py = cam.vy + 0.5 * (s * star.x + c * star.y) / depth;
        // Written so that NaN positions count as out of the picture.
        const bool inside = px >= -0.1 && px <= 1.1 && py >= -0.1 && py <= 1.1;
        // The margin of 0.1 is wider than the 0.06 used for spawning, so a new star does not start
        // out of bounds.
        if (star.z < 0.045 || !inside) {
            const double u = state_.random.unit();
            star = spawn(0.8 + 0.2 * u, false);
        }
    }
}

void StarfieldScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0) || !(height > 0))
        return;
    const Camera cam = camera(state_.travel);
    const double cx = width * cam.vx;
    const double cy = height * cam.vy;

    if (!style.isLight && state_.activity > 0.01) {
        const RGB c = starfieldLighten(style.spark(0), 0.5);
        const double radius = width * (0.22 + 0.05 * state_.flash);
        const double a = state_.activity * (0.08 + 0.1 * state_.flash);
        if (radius > 0 && a > 0) {
            const std::array<QColor, 3> colours{sceneColor(c.r, c.g, c.b, a), sceneColor(c.r, c.g, c.b, 0.35 * a),
                                                sceneColor(c.r, c.g, c.b, 0)};
            const std::array<double, 3> stops{0, 0.45, 1};
            if (const auto gradient = SceneGradient::make(colours, stops))
                context.drawRadialGradient(*gradient, QPointF(cx, cy), 0, QPointF(cx, cy), radius);
        }
    }

    const std::size_t n = state_.stars.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Star& star = state_.stars[i];
        // Fade-in times depth times flash: a settled star at z = 1 without flash gets 0.36, rising
        // towards 1 as it nears.
        const double b = std::min(star.age / 0.35, 1.0) * (0.64 * std::pow(std::max(1 - star.z, 0.0), 1.2) + 0.36)
                         * (1 + 0.35 * state_.flash);
        if (!(b > 0.02)) {
            state_.keys[i] = -1;
            continue;
        }
        const auto level = std::min(static_cast<int>(8 * std::min(b, 1.0)), 7);
        // Packs colour and eight brightness steps into one sortable number. Tint 2 at brightness
        // 0.36 is level 2, so the key is 26; untinted stars take 0 to 7, and hidden ones keep -1
        // and sort first.
        state_.keys[i] = (star.tint + 1) * 8 + level;
    }
    // Stable, from last frame's order: nearly sorted, and equal keys keep their order.
    std::stable_sort(state_.order.begin(), state_.order.end(), [this](int a, int b) {
        return state_.keys[static_cast<std::size_t>(a)] < state_.keys[static_cast<std::size_t>(b)];
    });

    std::size_t index = 0;
    while (index < state_.order.size()) {
        const int key = state_.keys[static_cast<std::size_t>(state_.order[index])];
        // Finds the run of equal keys, which shares one fill colour.
        std::size_t end = index + 1;
        while (end < state_.order.size() && state_.keys[static_cast<std::size_t>(state_.order[end])] == key)
            ++end;
        if (key < 0) {
            index = end;
            continue;
        }
        const int tint = key / 8 - 1;
        RGB colour = style.ink;
        if (tint >= 0) {
            const RGB spark = style.spark(tint);
            colour = style.isLight ? RGB(spark.r * 0.82, spark.g * 0.82, spark.b * 0.82) : starfieldLighten(spark, 0.3);
        }
        // Uses the middle of the brightness step: level 2 becomes an alpha of 0.3125.
        context.setFillColor(sceneColor(colour.r, colour.g, colour.b, std::min(((key % 8) + 0.5) * 0.125, 1.0)));
        state_.rects.clear();
        context.beginPath();
        int shapes = 0;
        for (std::size_t k = index; k < end; ++k) {
            const Star& star = state_.stars[static_cast<std::size_t>(state_.order[k])];
            const Mark m = mark(star, cam, size, state_.speed);
            const QPointF head = m.head;
            const double sz = m.size;
            const double length = std::hypot(head.x() - m.tail.x(), head.y() - m.tail.y());
            if (m.shape == Shape::streak) {
                // The streak runs from a point at the tail to a half-octagon nose round the head.
                // Its shape test guarantees a length above 0, so the divisions below hold.
                const double half = std::max(0.62 * m.unit, 0.82 * sz);
                const double ex = (head.x() - m.tail.x()) / length;
                const double ey = (head.y() - m.tail.y()) / length;
                const double d = 0.7071 * half;
                context.moveTo(m.tail);
                context.addLineTo(head + QPointF(-ey, ex) * half);
                context.addLineTo(head + QPointF(ex - ey, ex + ey) * d);
                context.addLineTo(head + QPointF(ex, ey) * half);
                context.addLineTo(head + QPointF(ex + ey, ey - ex) * d);
                context.addLineTo(head + QPointF(ey, -ex) * half);
                context.closePath();
            } else if (m.shape == Shape::square) {
                // 1.77 squared is about 3.13, so the square covers nearly the area of a circle of
                // radius sz. Squares occur only when the picture's shorter side is under about
                // 116, and are filled together after the paths.
                const double side = 1.77 * sz;
                state_.rects.emplace_back(head.x() - side / 2, head.y() - side / 2, side, side);
                continue;
            } else {
                static constexpr std::array<QPointF, 8> octagon{QPointF(0.9239, 0.3827),   QPointF(0.3827, 0.9239),
                                                                QPointF(-0.3827, 0.9239),  QPointF(-0.9239, 0.3827),
                                                                QPointF(-0.9239, -0.3827), QPointF(-0.3827, -0.9239),
                                                                QPointF(0.3827, -0.9239),  QPointF(0.9239, -0.3827)};
                context.moveTo(head + octagon[0] * sz);
                for (std::size_t v = 1; v < octagon.size(); ++v)
                    context.addLineTo(head + octagon[v] * sz);
                context.closePath();
            }
            // The path is begun once per run, so this relies on fillPath leaving it empty for the
            // next batch.
            if (++shapes == starfieldShapesPerFill) {
                context.fillPath(FillRule::winding);
                shapes = 0;
            }
        }
        if (!context.isPathEmpty())
            context.fillPath(FillRule::winding);
        if (!state_.rects.empty())
            context.fill(state_.rects);
        index = end;
    }
}

double StarfieldScene::glow() const
{
    return 0.85;
}

} // namespace modernui
