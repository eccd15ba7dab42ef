/*
 * Turns the music's beats, groove and bass into a scrolling signal, and draws that signal with a
 * beat readout. Each update first eases the running values, then decides which complexes begin
 * through fire(), and then write() appends samples for the time passed, taking their height from
 * signal(). Only after that does the scene clock move on and are finished beats and P waves
 * dropped, so write() still sees all that overlaps its interval. Drawing reads the stored samples
 * and changes nothing but the grid cache. Everything is laid out in units of 1/92 of the width.
 */
#include "ModernUI/Visualizer/Scenes/HeartbeatScene.hpp"

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

QColor heartbeatColor(const RGB& colour, double alpha)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

RGB heartbeatToward(const RGB& colour, const RGB& target, double f)
{
    return RGB(colour.r + (target.r - colour.r) * f, colour.g + (target.g - colour.g) * f,
               colour.b + (target.b - colour.b) * f);
}

// The share of the remaining distance to cover in dt, so easing to a fixed target does not depend
// on the frame rate. A dt of 0 gives 0, and a dt equal to tau gives about 0.63.
double heartbeatEase(double dt, double tau)
{
    return 1 - std::exp(-dt / tau);
}

// One beat's complex at an age: Q dip, R peak, S dip, then the T wave.
double heartbeatComplex(double age, double height, double stretch)
{
    const double h = height;
    // A beat that starts later than the sampled moment adds nothing yet.
    if (age < 0)
        return 0;
    if (age < 0.018)
        return -0.1 * h * age / 0.018;
    if (age < 0.042)
        return -0.1 * h + 1.1 * h * (age - 0.018) / 0.024;
    // Each piece starts where the one before ended: -0.1 h at 0.018 s, h at 0.042 s, -0.24 h at
    // 0.068 s and 0 at 0.092 s. Changing one factor alone tears a step into the trace.
    if (age < 0.068)
        return h - 1.24 * h * (age - 0.042) / 0.026;
    if (age < 0.092)
        return -0.24 * h * (1 - (age - 0.068) / 0.024);
    // Only the T wave follows stretch. At the smallest stretch of 0.75 it begins at 0.1125 s,
    // still after the spike has ended at 0.092 s. Its height stops growing at 3.8, so a beat of 22
    // gives 3.64 and a drop of 33 is capped.
    if (age > 0.15 * stretch && age < 0.32 * stretch) {
        const double wave = std::sin((age - 0.15 * stretch) * std::numbers::pi / (0.17 * stretch));
        return wave * wave * std::min(1 + 0.12 * h, 3.8);
    }
    return 0;
}

void heartbeatRadialGlow(DrawContext& context, QPointF centre, double radius, const RGB& colour,
                         const std::array<double, 3>& alphas)
{
    const std::array<QColor, 3> colours{heartbeatColor(colour, alphas[0]), heartbeatColor(colour, alphas[1]),
                                        heartbeatColor(colour, alphas[2])};
    const std::array<double, 3> locations{0, 0.45, 1};
    if (const auto gradient = SceneGradient::make(colours, locations))
        context.drawRadialGradient(*gradient, centre, 0, centre, radius);
}

} // namespace

// The draws from the random source happen in a fixed order. Moving or adding one changes the look
// that a given seed produces.
HeartbeatScene::HeartbeatScene(std::uint64_t seed)
    : state_(seed)
{
    State& s = state_;
    s.traceColour = s.random.integer(2);
    s.dottedGrid = s.random.unit() < 0.5;
    s.head = (0.25 + 0.5 * s.random.unit()) * 76;
    s.current.reserve(160);
    s.previous.reserve(160);
    for (int i = 0;; ++i) {
        const double x = 1.4 * i;
        if (x >= 76)
            break;
        // Both sweeps start as flat lines with negative times, as if written before the clock
        // began at 52 units per second. That lets drawTrace fade them by age from the first frame,
        // with the 7 unit gap already in place.
        if (x < s.head)
            s.current.push_back({x, 0, -(s.head - x) / 52});
        else if (x > s.head + 7)
            s.previous.push_back({x, 0, -(76 - x + s.head) / 52});
    }
}

void HeartbeatScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A bad or negative step counts as no time, and a long stall is cut to 0.25 s, which limits
    // how much trace write() has to add.
    const double d = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;

    const bool sounding = input.level >= 0.02f;
    s.activity += (sounding ? heartbeatEase(d, 0.1) : heartbeatEase(d, 0.08)) * ((sounding ? 1.0 : 0.0) - s.activity);
    s.treble += heartbeatEase(d, 0.1) * (static_cast<double>(input.treble) - s.treble);

    // A beat interval that is not finite would stall the sweep for good: keep the last one.
    if (std::isfinite(input.beatInterval))
        s.tempo = input.beatInterval;
    // For the first beats the average copies the tempo, so the readout does not creep up from the
    // default. From the fourth beat on it is smoothed over about 2 s.
    if (input.beats >= 4)
        s.averageTempo += heartbeatEase(d, 2) * (s.tempo - s.averageTempo);
    else
        s.averageTempo = s.tempo;
    if (!sounding || input.beats < 2)
        s.bpm.reset();

    s.sinceBeat += d;
    s.heart -= heartbeatEase(d, 0.16) * s.heart;
    s.jump -= heartbeatEase(d, 0.22) * s.jump;
    s.flash -= heartbeatEase(d, 0.2) * s.flash;
    // The previous groove is kept for this frame, because both the P wave and the wrap test below
    // look for a crossing between two frames.
    const double g0 = s.lastGroove;
    const double g = input.groove;
    s.lastGroove = g;
    const double now = s.time + d;

    if (sounding) {
        // The groove value at which 0.16 s of the beat is left: a tempo of 0.5 gives 0.68. The
        // floor of 0.3 keeps the division sound at tiny intervals.
        const double pTime = 1 - 0.16 / std::max(s.tempo, 0.3);
        if (g0 < pTime && pTime <= g)
            s.pWaves.push_back(now);
        if (input.drop) {
            // A beat less than 0.04 s old has not reached its R peak at 0.042 s, so it is raised
            // in place. A second beat here would add its spike to the first.
            if (!s.beats.empty() && now - s.beats.back().start < 0.04)
                s.beats.back().height = 33;
            else
                fire(33, now);
            // Set after fire(), which lifts the heart to 1 at most.
            s.heart = 1.8;
            s.jump = 1;
            s.flash = 1;
            s.pending.reset();
        } else if (input.beat && (g < 0.15 || g > 0.85) && input.breakdown < 0.5f && s.sinceBeat > 0.25) {
            // Bass from 0.35 to 0.9 maps to heights from 12 to 22, so a bass of 0.625 gives 17.
            const double k = (static_cast<double>(input.bass) - 0.35) / 0.55;
            fire(k <= 0 ? 12 : 12 + 10 * std::min(k, 1.0), now);
            s.pending.reset();
        }
        // The groove wrapped without a kick: a substitute beat follows shortly.
        if (g < g0 - 0.5 && s.sinceBeat > 0.25)
            s.pending = 0.09;
        if (s.pending) {
            // The countdown uses this frame's step at once. The substitute is 11 units high,
            // shrinking to 7 in a full breakdown.
            if (*s.pending <= d) {
                s.pending.reset();
                if (s.sinceBeat > 0.25)
                    fire(7 + 4 * (1 - static_cast<double>(input.breakdown)), now);
            } else {
                *s.pending -= d;
            }
        }
    } else {
        s.pending.reset();
    }

    // This needs s.time still at the end of the previous frame, as that is where the new samples
    // begin.
    write(now, sounding);
    s.time = now;

    // The T wave ends at 0.32 times stretch, so a beat goes only once its whole shape has been
    // written.
    std::erase_if(s.beats, [&](const Beat& beat) { return now - beat.start > 0.4 * beat.stretch + 0.1; });
    std::erase_if(s.pWaves, [&](double start) { return now - start > 0.08; });

    // In silence the samples already written sink to the baseline together, in both sweeps.
    if (!sounding) {
        const double f = heartbeatEase(d, 0.07);
        for (auto* sweep : {&s.current, &s.previous})
            for (Sample& sample : *sweep)
                sample.y -= f * sample.y;
    }
}

void HeartbeatScene::fire(double height, double at)
{
    State& s = state_;
    // A tempo of 0.5 gives a stretch of 1. Faster music shortens the T wave, down to 0.75.
    s.beats.push_back({at, height, std::clamp(2 * s.tempo, 0.75, 1.3)});
    s.sinceBeat = 0;
    s.heart = std::max(s.heart, std::min(height / 20, 1.0));
    const double candidate = 60 / std::max(s.averageTempo, 0.3);
    // The shown number moves only when the rate is more than 0.8 away, which stops it flickering
    // between neighbours. With 120 shown, 120.7 changes nothing and 120.9 gives 121. The floor of
    // 0.3 on the average limits the rate to 200.
    if (!s.bpm || std::abs(static_cast<double>(*s.bpm) - candidate) > 0.8)
        s.bpm = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(candidate)), 0, 9999));
}

// Overlapping beats and P waves are summed, so a new spike can ride on the T wave of the last.
double HeartbeatScene::signal(double at) const
{
    double y = 0;
    for (const Beat& beat : state_.beats)
        y += heartbeatComplex(at - beat.start, beat.height, beat.stretch);
    for (const double start : state_.pWaves)
        if (at > start && at < start + 0.08) {
            const double wave = std::sin((at - start) * std::numbers::pi / 0.08);
            y += 2.6 * wave * wave;
        }
    return y;
}

void HeartbeatScene::write(double until, bool sounding)
{
    State& s = state_;
    double t = s.time;
    while (t < until - 1e-9) {
        // A step ends at the nearest of three points: 0.7 units on, the end of the frame, or the
        // right edge. At 52 units per second 0.7 units take about 13 ms, too coarse to hit the
        // spike's corners by itself.
        double m = std::min({t + 0.7 / s.speed, until, t + (76 - s.head) / s.speed});
        // A sample on every corner of each QRS complex.
        for (const Beat& beat : s.beats)
            for (const double key :
                 {beat.start, beat.start + 0.018, beat.start + 0.042, beat.start + 0.068, beat.start + 0.092})
                if (key > t + 1e-6 && key < m)
                    m = key;
        s.head += s.speed * (m - t);
        // Averaging with the last value makes the noise wander instead of jumping.
        s.jitter = 0.5 * s.jitter + 0.5 * (2 * s.random.unit() - 1);
        const double y = (sounding ? s.jitter * (1.1 * s.treble + 0.15) : 0.0) + signal(m);
        // The tolerance catches a head that rounding left just short of 76; otherwise the steps to
        // the edge could shrink to almost nothing.
        if (s.head >= 75.999999) {
            s.current.push_back({76, y, m});
            // Swapping hands the finished sweep over and reuses the older buffer for the new one.
            std::swap(s.previous, s.current);
            s.current.clear();
            s.head = 0;
            const double b = std::max(s.tempo, 0.3);
            // The speed changes only here, so each sweep keeps one time scale and holds a whole
            // number of beats, 2 to 4. A tempo of 0.5 gives 3 beats in 1.5 s, about 50.7 units per
            // second.
            const double beatsPerSweep = std::clamp(std::round(1.5 / b), 2.0, 4.0);
            s.sweepTime = b * beatsPerSweep;
            s.speed = 76 / s.sweepTime;
        }
        // After a wrap this repeats the edge sample at x = 0, so the new sweep starts at the
        // height where the old one ended.
        s.current.push_back({s.head, y, m});
        t = m;
    }
    // Keep 7 units ahead of the head blank.
    const auto kept = std::find_if(s.previous.begin(), s.previous.end(),
                                   [&](const Sample& sample) { return sample.x >= s.head + 7; });
    s.previous.erase(s.previous.begin(), kept);
}

std::string HeartbeatScene::readout() const
{
    if (!state_.bpm)
        return "---";
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), *state_.bpm);
    return std::string(digits.data(), result.ptr);
}

// Runs from the bottom tip up the left side, over two arcs of radius size / 4 that meet in the
// notch at the centre line, and down the right side.
void HeartbeatScene::addHeart(ScenePath& path, QPointF centre, double size)
{
    const double cx = centre.x();
    const double cy = centre.y();
    const double w = size / 2;
    const double d = 0.45 * size;
    const double e = 0.55 * d;
    path.moveTo(QPointF(cx, cy + d));
    path.addCurveTo(QPointF(cx - w / 2, cy + e), QPointF(cx - w, cy + 0.1 * d), QPointF(cx - w, cy - e));
    path.addArc(QPointF(cx - w / 2, cy - e), w / 2, std::numbers::pi, 0, false);
    path.addArc(QPointF(cx + w / 2, cy - e), w / 2, std::numbers::pi, 0, false);
    path.addCurveTo(QPointF(cx + w, cy + 0.1 * d), QPointF(cx + w / 2, cy + e), QPointF(cx, cy + d));
    path.closeSubpath();
}

std::vector<QRectF> HeartbeatScene::gridRects(double u) const
{
    std::vector<QRectF> rects;
    // Rounding puts lines on whole coordinates. The 0.1 of slack in the loop limits below keeps
    // the last row and column in, giving 11 by 9 dots, or 6 rows and 9 columns of lines.
    const auto at = [u](double units) { return std::round(u * units); };
    if (state_.dottedGrid) {
        rects.reserve(99);
        for (int row = 0; 34 + 4.75 * row <= 82.1; ++row)
            for (int column = 0; 8 + 9.5 * column <= 84.1; ++column)
                rects.emplace_back(at(8 + 9.5 * column) - u / 2, at(34 + 4.75 * row) - u / 2, u, u);
        return rects;
    }
    rects.reserve(15);
    for (int row = 0; 34 + 9.5 * row <= 82.1; ++row)
        rects.emplace_back(8 * u, at(34 + 9.5 * row), 76 * u, u);
    for (int column = 0; 8 + 9.5 * column <= 84.1; ++column)
        rects.emplace_back(at(8 + 9.5 * column), 34 * u, u, 48 * u);
    return rects;
}

void HeartbeatScene::drawGrid(DrawContext& context, double u, const SceneStyle& style)
{
    State& s = state_;
    // The width alone is a sufficient key: the rectangles depend on u and on dottedGrid, which is
    // set once in the constructor.
    if (!s.grid || s.grid->size.width() != 92 * u)
        s.grid = Grid{QSizeF(92 * u, 92 * u), gridRects(u)};
    const double f = s.dottedGrid ? 2.4 : 1;
    const double k = style.isLight ? 0.1 : 0.085;
    context.setFillColor(heartbeatColor(style.ink, f * k));
    context.fill(s.grid->rects);
}

void HeartbeatScene::drawTrace(DrawContext& context, double u, const RGB& colour) const
{
    const State& s = state_;
    const auto point = [u](const Sample& sample) { return QPointF(u * (sample.x + 8), u * (63 - sample.y)); };
    context.saveGState();
    context.setLineJoin(LineJoin::round);
    context.setLineCap(LineCap::round);
    context.setLineWidth(1.5 * u);
    // The sweeps are stroked apart, so no line crosses the blank gap ahead of the head.
    for (const auto* sweep : {&s.previous, &s.current}) {
        const std::size_t n = sweep->size();
        if (n < 2)
            continue;
        // Chunks of at least 6 units, each at the alpha of its newest sample.
        std::size_t i = 0;
        while (i + 1 < n) {
            std::size_t j = i + 1;
            while (j + 1 < n && (*sweep)[j].x < (*sweep)[i].x + 6)
                ++j;
            context.moveTo(point((*sweep)[i]));
            for (std::size_t k = i + 1; k <= j; ++k)
                context.addLineTo(point((*sweep)[k]));
            // A chunk half a sweep old gets 0.575. After a full sweep the formula gives 0.15, and
            // the floor holds it at 0.18.
            const double alpha = std::max(1 - 0.85 * (s.time - (*sweep)[j].time) / s.sweepTime, 0.18);
            context.setStrokeColor(heartbeatColor(colour, alpha));
            context.strokePath();
            // The next chunk starts on the sample this one ended with, which keeps the line
            // unbroken.
            i = j;
        }
    }
    context.restoreGState();
}

void HeartbeatScene::drawHead(DrawContext& context, double u, const RGB& colour, const SceneStyle& style) const
{
    const State& s = state_;
    const Sample* last = !s.current.empty() ? &s.current.back() : !s.previous.empty() ? &s.previous.back() : nullptr;
    if (!last)
        return;
    const QPointF head(u * (last->x + 8), u * (63 - last->y));
    RGB dot = style.ink;
    if (!style.isLight) {
        if (6 * u > 0)
            heartbeatRadialGlow(context, head, 6 * u, colour, {0.55, 0.1925, 0});
        dot = heartbeatToward(colour, RGB::white, 0.6);
    }
    const double r = 1.7 * u;
    context.setFillColor(heartbeatColor(dot, 1));
    context.fillEllipse(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r));
}

void HeartbeatScene::drawReadout(DrawContext& context, double u, const SceneStyle& style) const
{
    const State& s = state_;
    const std::string text = readout();
    const auto n = static_cast<double>(text.size());
    context.setFillColor(heartbeatColor(style.ink, 0.95));
    // Right-aligned at 82 units, counting 4 cells a character less the last gap. Three characters
    // take 22 units and start at 60.
    PixelFont::fill(text, context, QPointF(std::round(82 * u - 2 * u * (4 * n - 1)), std::round(13 * u)), 2 * u, 1);
    context.setFillColor(heartbeatColor(style.ink, 0.6));
    PixelFont::fill("BPM", context, QPointF(std::round(82 * u - 11 * u), std::round(25 * u)), u, 1);

    const QPointF centre(51 * u, u * (18 - 4 * s.jump));
    // A heart of 1 gives 1.3 and the drop's 1.8 gives 1.5. At that size the icon reaches to about
    // 59.3 units, just clear of three digits.
    const double scale = 1 + 0.3 * std::min(s.heart, 1.0) + 0.25 * std::max(s.heart - 1, 0.0);
    const RGB colour = style.isLight ? heartbeatToward(style.accent, style.ink, 0.25)
                                     : heartbeatToward(style.accent, RGB::white, 0.15);
    if (!style.isLight && s.heart > 0.05) {
        const double a = s.heart > 1 ? 0.45 : 0.45 * s.heart;
        if (10 * u * scale > 0)
            heartbeatRadialGlow(context, centre, 10 * u * scale, colour, {a, 0.35 * a, 0});
    }
    ScenePath heart;
    addHeart(heart, centre, 11 * u * scale);
    context.addPath(heart);
    context.setFillColor(heartbeatColor(colour, 0.6 + 0.4 * s.activity));
    context.fillPath(FillRule::winding);
}

void HeartbeatScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const State& s = state_;
    const double u = size.width() / 92;
    const RGB trace = style.isLight ? style.ink : heartbeatToward(style.spark(s.traceColour), style.ink, 0.35);

    drawGrid(context, u, style);
    // Painted after the grid and before the trace, so the flash tints the background but never
    // covers the line or the readout.
    if (s.flash > 0.01) {
        const RGB flash = style.isLight ? style.accent : heartbeatToward(style.glow, RGB::white, 0.5);
        context.setFillColor(heartbeatColor(flash, (style.isLight ? 0.2 : 0.3) * s.flash));
        context.fill(QRectF(0, 0, size.width(), size.height()));
    }
    drawTrace(context, u, trace);
    drawHead(context, u, trace, style);
    drawReadout(context, u, style);
}

double HeartbeatScene::glow() const
{
    return 1.0;
}

} // namespace modernui
