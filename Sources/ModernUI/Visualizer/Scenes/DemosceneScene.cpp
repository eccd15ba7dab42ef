/*
 * Runs and paints a retro demo picture: a palette-cycled plasma, with bars blended over it and
 * scrolling text on top. The constructor fills the lookup tables and draws the random speeds,
 * colours and starting phases from the seed. After that, update turns the audio input into eased
 * state such as energy, calm, burst and scroll, and draw reads that state without advancing time.
 * Within draw the backdrop has to come first, because it refreshes the cached paints that the text
 * fill also uses. The backdrop is computed into a small word buffer and then scaled up as a single
 * image.
 */
#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"

#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr int demoColumns = 46;
constexpr int demoRows = 92;
constexpr double demoSide = 92;

// Bounds the step so that a long stall moves the scene by at most a quarter of a second. A NaN or
// infinite dt counts as no time, which keeps it out of the accumulated state.
double demoSafeDt(double dt)
{
    if (!std::isfinite(dt))
        return 0;
    return std::clamp(dt, 0.0, 0.25);
}

// Exponential approach to the target: a step of dt = tau covers about 63% of the remaining
// distance. Two half steps towards a fixed target land where one whole step does, so the motion
// doesn't depend on the frame rate.
double demoEase(double value, double target, double dt, double tau)
{
    return value + (1 - std::exp(-dt / tau)) * (target - value);
}

// c moved the fraction a toward t, without clamping a.
RGB demoToward(const RGB& c, const RGB& t, double a)
{
    return RGB(c.r + (t.r - c.r) * a, c.g + (t.g - c.g) * a, c.b + (t.b - c.b) * a);
}

std::optional<SceneGradient> demoGradient(const std::vector<RGB>& colours)
{
    std::vector<QColor> stops;
    stops.reserve(colours.size());
    for (const RGB& c : colours)
        stops.push_back(sceneColor(c.r, c.g, c.b, 1));
    return SceneGradient::make(stops);
}

std::int32_t demoRound(double value)
{
    return static_cast<std::int32_t>(std::round(value)); // halves away from zero
}

} // namespace

DemosceneScene::DemosceneScene(std::uint64_t seed)
{
    State& s = state_;
    s.sine.resize(1024);
    // One full turn is spread over 1024 entries, a power of two, so that a table position can be
    // wrapped with & 1023 in place of a modulo.
    for (int i = 0; i < 1024; ++i)
        s.sine[static_cast<std::size_t>(i)] = demoRound(64 * std::sin(2 * std::numbers::pi * i / 1024));
    s.across.assign(demoColumns, 0);
    s.down.assign(demoColumns, 0);
    s.pixels.assign(static_cast<std::size_t>(demoColumns * demoRows), 0);
    s.acrossWave.assign(demoColumns, 0);
    s.downWave.assign(demoColumns, 0);
    s.diagonalWave.assign(demoRows, 0);

    // The values below come from one generator in sequence. Inserting or reordering a draw changes
    // what the later ones receive, and so the look of a given seed.
    SceneRandom random(seed);
    s.steps[0] = 18 + random.integer(14);
    s.steps[1] = 16 + random.integer(14);
    s.steps[2] = 10 + random.integer(10);
    s.steps[3] = 22 + random.integer(14);
    for (double& phase : s.phases)
        phase = 1024 * random.unit();
    // Two waves run forwards and two backwards, so the plasma churns instead of sliding one way.
    s.rates[0] = 60 + 50 * random.unit();
    s.rates[1] = -120 + 50 * random.unit();
    s.rates[2] = 40 + 40 * random.unit();
    s.rates[3] = -140 + 50 * random.unit();
    s.orbit = 2 * std::numbers::pi * random.unit();
    // The three bars take consecutive colour indices from a random start, and their phases lie
    // roughly a third of a beat apart.
    const int k = random.integer(4);
    s.bars.push_back(Bar{0, k});
    const double second = 0.3 + 0.1 * random.unit();
    s.bars.push_back(Bar{second, k + 1});
    const double third = 0.6 + 0.1 * random.unit();
    s.bars.push_back(Bar{third, k + 2});
    s.cycle = 256 * random.unit();
}

void DemosceneScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    dt = demoSafeDt(dt);

    // An empty caption falls back to the default text. The layout is redone only when the
    // resulting text differs from the last one, since layOut is costly and also resets the scroll.
    const std::string text = input.caption.empty() ? std::string(defaultCaption) : input.caption;
    if (!s.caption || *s.caption != text)
        layOut(text);

    // Written as a negated comparison so that a NaN level counts as quiet.
    const bool quiet = !(input.level >= 0.02f);
    s.energy = demoEase(s.energy, quiet ? 0 : 1, dt, quiet ? 0.08 : 0.15);
    const double breakdown = std::isfinite(input.breakdown) ? input.breakdown : 0.0;
    s.calm = demoEase(s.calm, breakdown, dt, 0.5);
    // Silence lets the lift fade, while sound sets it directly: a level of 0.5 gives 0.9, and the
    // cap of 1 is reached at about 0.56.
    if (quiet)
        s.lift *= std::exp(-dt / 0.1);
    else
        s.lift = std::min(1.8 * input.level, 1.0);
    // A drop restarts both envelopes at 1, and the decay below already applies in the same step.
    // The flash falls under the 0.01 that draw tests for after about 0.92 seconds.
    if (input.drop) {
        s.burst = 1;
        s.flash = 1;
    }
    s.flash *= std::exp(-dt / 0.2);
    s.burst *= std::exp(-dt / 0.7);

    // Common speed factor of the plasma. With full energy and lift, no calm and a fresh burst it
    // is 1 * 1 * 1 * 2.5 = 2.5; with the lift at zero and no burst it is 0.35.
    const double drive = s.energy * (0.35 + 0.65 * s.lift) * (1 - 0.6 * s.calm) * (1 + 1.5 * s.burst);
    // fmod keeps the sign, so the phases with negative rates stay between -1024 and 0 once they
    // have passed zero. drawBackdrop masks them into table range.
    for (std::size_t i = 0; i < 4; ++i)
        s.phases[i] = std::fmod(s.phases[i] + s.rates[i] * dt * drive, 1024.0);
    s.cycle = std::fmod(s.cycle + 40 * dt * drive, 256.0);
    // Left unwrapped on purpose of the geometry: drawBackdrop also uses 0.77 times this angle, and
    // taking off a full turn would make that coordinate jump.
    s.orbit += 0.9 * dt * drive;

    // The floor of 0.3 seconds also replaces a missing or NaN interval, so the divisions below
    // can't blow up.
    const double interval = std::isfinite(input.beatInterval) && input.beatInterval > 0.3 ? input.beatInterval : 0.3;
    s.barTime += dt * s.energy * (1 - 0.55 * s.calm) / interval;
    if (!quiet) {
        const double groove = std::isfinite(input.groove) ? input.groove : 0.0;
        // Phase error between the beat position heard and the bar clock, taken the short way
        // round. With a groove of 0.1 and a clock fraction of 0.9, d is -0.8 and becomes 0.2, so
        // the clock moves slightly ahead instead of far back.
        double d = groove - (s.barTime - std::floor(s.barTime));
        if (d > 0.5)
            d -= 1;
        if (d < -0.5)
            d += 1;
        // Only part of the error is corrected per step, so the bars drift into time without a
        // visible jump. Full calm switches the correction off.
        s.barTime += (1 - s.calm) * (1 - std::exp(-dt / 0.4)) * d;
    }

    if (quiet)
        s.speed = demoEase(s.speed, 0, dt, 0.07);
    else
        s.speed = demoEase(s.speed, (17 / interval) * (1 - 0.35 * s.calm) * (1 + 3 * s.burst), dt, 0.3);
    // Half a turn of the text wave per beat at full energy, slowed by calm.
    s.wave += (1 - 0.4 * s.calm) * std::numbers::pi * dt * s.energy / interval;
    s.scroll += dt * s.speed;

    if (quiet)
        s.amplitude = demoEase(s.amplitude, 0, dt, 0.08);
    else
        s.amplitude = demoEase(s.amplitude, 7 - 3 * s.calm, dt, 0.3);
    s.sinceKick += dt;
    if (input.beat && !quiet) {
        // Restarts the hop that drawText sends along the line. Its height is 5 units without bass
        // and 9 at a bass of 1.
        s.sinceKick = 0;
        const double bass = std::isfinite(input.bass) ? input.bass : 0.0;
        s.hop = 4 * bass + 5;
    }
    if (quiet) {
        s.hop *= std::exp(-dt / 0.06);
        // In silence the scroll speed dies away while settle pulls the text to a readable resting
        // place. This has to come before the wrap below, since settle can leave the scroll
        // negative.
        settle(dt);
    }

    s.scroll = std::fmod(s.scroll, s.period);
    if (s.scroll < 0)
        s.scroll += s.period;
    if (!(s.scroll >= 0 && s.scroll < s.period))
        s.scroll = 0; // a tiny negative remainder rounds up to the period
}

void DemosceneScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const double side = std::min(size.width(), size.height());
    // Phrased so that a NaN side is rejected as well as an empty one.
    if (!(side > 0) || !std::isfinite(side))
        return;
    // Fits the 92-unit square to the shorter side and centres it. A 200 x 100 area gives a scale
    // of about 1.087 and a left margin of 50.
    const double s = side / demoSide;
    context.saveGState();
    context.translateBy((size.width() - demoSide * s) / 2, (size.height() - demoSide * s) / 2);
    context.scaleBy(s, s);
    // drawBackdrop rebuilds the paints for a new style, and drawText takes its gradient from them,
    // so swapping the two would show the old style's text for a frame.
    drawBackdrop(context, style);
    drawText(context, style);
    if (state_.flash > 0.01) {
        const QColor colour =
            style.isLight ? style.accent.cgColor(0.35 * state_.flash) : sceneColor(1, 1, 1, 0.7 * state_.flash);
        context.setFillColor(colour);
        context.fill(QRectF(0, 0, demoSide, demoSide));
    }
    context.restoreGState();
}

double DemosceneScene::glow() const
{
    return 0;
}

// Red goes in the lowest byte and a full alpha in the highest. The colour (1, 0.5, 0) gives 255,
// 128 and 0, which makes 0xFF0080FF.
std::uint32_t DemosceneScene::pack(const RGB& colour)
{
    const auto channel = [](double c) {
        return static_cast<std::uint32_t>(std::floor(std::min(std::max(c, 0.0), 1.0) * 255 + 0.5));
    };
    return channel(colour.r) | channel(colour.g) << 8 | channel(colour.b) << 16 | 255u << 24;
}

DemosceneScene::Paints DemosceneScene::paints(const SceneStyle& style, const std::vector<Bar>& bars)
{
    const RGB white(1, 1, 1);
    std::array<RGB, 6> stops;
    if (style.isLight) {
        stops = {demoToward(style.mid, white, 0.45),    demoToward(style.spark(0), white, 0.6),
                 demoToward(style.accent, white, 0.55), demoToward(style.spark(1), white, 0.6),
                 demoToward(style.mid, white, 0.3),     demoToward(style.spark(2), white, 0.6)};
    } else {
        stops = {style.deep.scaled(0.7), demoToward(style.spark(0), style.deep, 0.5).scaled(0.85),
                 style.mid.scaled(0.75), demoToward(style.spark(1), style.deep, 0.45).scaled(0.85),
                 style.deep.scaled(0.5), demoToward(style.spark(2), style.deep, 0.55).scaled(0.85)};
    }
    Paints result{style, {}, {}, std::nullopt};
    result.plasma.reserve(256);
    for (int i = 0; i < 256; ++i) {
        // Spreads the 256 entries over six segments with smoothstep blending. Entry 64 gives b =
        // 1.5, which is halfway between stops 1 and 2. The last segment leads back to stop 0, so
        // rotating the palette shows no seam.
        const double b = (i / 256.0) * 6;
        const int k = static_cast<int>(std::floor(b));
        const double f = b - k;
        const double s = std::clamp(f * f * (3 - 2 * f), 0.0, 1.0);
        result.plasma.push_back(
            demoToward(stops[static_cast<std::size_t>(k % 6)], stops[static_cast<std::size_t>((k + 1) % 6)], s));
    }
    // The ramps are symmetric, dark at the edges and pale in the middle, which makes a flat band
    // look like a round, shiny tube.
    for (const Bar& bar : bars) {
        const RGB s = style.spark(bar.colour);
        if (style.isLight)
            result.bars.push_back(
                {s.scaled(0.45), s.scaled(0.75), demoToward(s, white, 0.35), s.scaled(0.75), s.scaled(0.45)});
        else
            result.bars.push_back(
                {s.scaled(0.3), s.scaled(0.8), demoToward(s, white, 0.7), s.scaled(0.8), s.scaled(0.3)});
    }
    if (style.isLight) {
        result.text = demoGradient(
            {demoToward(style.ink, style.spark(0), 0.3), style.ink.scaled(0.6), style.ink, style.deep.scaled(0.5)});
    } else {
        const RGB p = demoToward(style.spark(0), white, 0.75);
        const RGB u = demoToward(style.spark(1), white, 0.3);
        result.text = demoGradient({white, p, p.scaled(0.85), white, u, demoToward(u, white, 0.5)});
    }
    return result;
}

// Blends in 8-bit fixed point with weights that sum to 256, so an alpha of 1 replaces the old
// colour exactly. The usual 0.95 becomes 243, and white over black gives 243 * 255 >> 8 = 242.
// Rows outside the buffer are ignored.
void DemosceneScene::blendRow(int row, const RGB& colour, double alpha)
{
    if (row < 0 || row >= demoRows)
        return;
    const std::uint32_t a = alpha > 0 ? static_cast<std::uint32_t>(std::floor(std::min(alpha, 1.0) * 256)) : 0;
    const auto channel = [](double c) {
        return static_cast<std::uint32_t>(std::floor(std::clamp(c, 0.0, 1.0) * 255 + 0.5));
    };
    const std::array<std::uint32_t, 3> target{channel(colour.r), channel(colour.g), channel(colour.b)};
    std::uint32_t* pixel = state_.pixels.data() + static_cast<std::size_t>(row * demoColumns);
    for (int x = 0; x < demoColumns; ++x, ++pixel) {
        std::uint32_t word = 0xFF000000u;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t old = (*pixel >> (8 * c)) & 0xFF;
            word |= (((256 - a) * old + a * target[c]) >> 8) << (8 * c);
        }
        *pixel = word;
    }
}

void DemosceneScene::drawBackdrop(DrawContext& context, const SceneStyle& style)
{
    State& s = state_;
    // The style alone is enough as the cache key, because the bars' colours are fixed in the
    // constructor.
    if (!s.paints || !(s.paints->style == style)) {
        s.paints = paints(style, s.bars);
        ++s.paintBuilds;
    }
    // The packed palette follows the calm in small steps, so that a slow fade doesn't repack 256
    // colours for changes too small to see. It reads the plasma colours, so the paints must be
    // current by now.
    if (std::abs(s.calm - s.paletteShade) > 0.004 || s.frame.empty() || !s.paletteStyle
        || !(*s.paletteStyle == style)) {
        s.frame.clear();
        const double a = std::clamp(s.calm * 0.3, 0.0, 1.0);
        for (const RGB& c : s.paints->plasma)
            s.frame.push_back(pack(style.isLight ? demoToward(c, style.mid, a) : c.scaled(1 - 0.35 * s.calm)));
        s.paletteShade = s.calm;
        s.paletteStyle = style;
        ++s.paletteBuilds;
    }
    // The plasma loop indexes the palette with & 255 and relies on exactly 256 entries.
    if (s.frame.size() != 256)
        return;

    std::array<std::int32_t, 4> p{};
    // Flooring before the mask wraps negative phases correctly: -0.5 becomes -1, and -1 & 1023 is
    // 1023.
    for (std::size_t i = 0; i < 4; ++i)
        p[i] = static_cast<std::int32_t>(saturatingInt64(std::floor(s.phases[i])) & 1023);
    for (std::int32_t i = 0; i < demoColumns; ++i) {
        s.acrossWave[static_cast<std::size_t>(i)] = s.sine[static_cast<std::size_t>((p[0] + s.steps[0] * i) & 1023)];
        s.downWave[static_cast<std::size_t>(i)] = s.sine[static_cast<std::size_t>((p[1] + s.steps[1] * i) & 1023)];
    }
    for (std::int32_t i = 0; i < demoRows; ++i)
        s.diagonalWave[static_cast<std::size_t>(i)] = s.sine[static_cast<std::size_t>((p[2] + s.steps[2] * i) & 1023)];
    const auto c = static_cast<std::int32_t>(std::floor(std::fmod(s.cycle, 256.0)));

    // The centre of the radial wave swings 13.8 cells around the middle, from 9.2 to 36.8, so it
    // stays inside the 46-cell grid. The two different rates make it wander instead of going back
    // and forth on one line.
    const auto cx = static_cast<float>(23 + 13.799999999999999 * std::sin(s.orbit));
    const auto cy = static_cast<float>(23 + 13.799999999999999 * std::sin(0.77 * s.orbit + 1.3));
    for (int i = 0; i < demoColumns; ++i) {
        const float dx = static_cast<float>(i) - cx;
        const float dy = static_cast<float>(i) - cy;
        // Squared distances are kept per axis, so the inner loop needs just one addition and one
        // root per cell.
        s.across[static_cast<std::size_t>(i)] = dx * dx;
        s.down[static_cast<std::size_t>(i)] = dy * dy;
    }
    const auto radialStep = static_cast<float>(s.steps[3]);
    // The plasma has 46 x 46 cells and each fills two buffer rows. The 46 x 92 buffer is stretched
    // to a square, so a cell comes out square while the bars still get one-unit vertical steps.
    for (int y = 0; y < demoColumns; ++y) {
        std::uint32_t* top = s.pixels.data() + static_cast<std::size_t>(2 * y * demoColumns);
        std::uint32_t* bottom = top + demoColumns;
        const auto yi = static_cast<std::size_t>(y);
        for (int x = 0; x < demoColumns; ++x) {
            const auto xi = static_cast<std::size_t>(x);
            const auto r = static_cast<std::int32_t>(std::sqrt(s.down[yi] + s.across[xi]) * radialStep);
            // Four waves of -64 to 64 sum to at most 256 either way, and half of that shifts the
            // palette position by up to 128. The mask wraps the result: c = 5 with v = -10 gives
            // entry 251.
            std::int32_t v = s.downWave[yi] + s.acrossWave[xi] + s.diagonalWave[xi + yi]
                             + s.sine[static_cast<std::size_t>((p[3] + r) & 1023)];
            v /= 2;
            const std::uint32_t word = s.frame[static_cast<std::size_t>((c + v) & 255)];
            top[x] = word;
            bottom[x] = word;
        }
    }

    if (!s.paints->bars.empty()) {
        const std::size_t ramps = s.paints->bars.size();
        for (std::size_t i = 0; i < s.bars.size(); ++i) {
            const std::vector<RGB>& ramp = s.paints->bars[i % ramps];
            const int n = static_cast<int>(ramp.size());
            if (n < 2)
                continue;
            const double a = (s.bars[i].phase + s.barTime) * std::numbers::pi;
            // Normally a bar bounces once per beat. Full calm replaces this with a smooth sway
            // that takes four beats, and values between mix the two.
            const double h = (1 - s.calm) * std::abs(std::sin(a)) + s.calm * (0.5 * std::sin(a / 2) + 0.5);
            // The bar is 6.5 units tall and its middle travels between 80 at rest and 18 at the
            // peak, so its top runs from 76.75 to 14.75.
            const double top = 80 - 3.25 - 62 * h;
            if (!std::isfinite(top))
                continue;
            const int first = std::max(static_cast<int>(std::floor(top)), 0);
            const int last = std::min(static_cast<int>(std::ceil(top + 6.5)) - 1, demoRows - 1);
            if (static_cast<int>(std::floor(top)) >= demoRows || last < first)
                continue;
            for (int r = first; r <= last; ++r) {
                // Share of this pixel row that the bar covers, which softens its edges. With the
                // top at 76.75, rows 76 and 83 are covered by 0.25 and the rows between them
                // fully.
                const double cover = std::min(top + 6.5, r + 1.0) - std::max(top, static_cast<double>(r));
                if (cover <= 0)
                    continue;
                const double t = std::clamp((r + 0.5 - top) / 6.5, 0.0, 1.0) * (n - 1);
                // Capped so that j + 1 stays a valid ramp index when t reaches the last colour.
                const int j = std::min(n - 2, static_cast<int>(std::floor(t)));
                const double f = std::clamp(t - j, 0.0, 1.0);
                const RGB colour =
                    demoToward(ramp[static_cast<std::size_t>(j)], ramp[static_cast<std::size_t>(j + 1)], f);
                blendRow(r, colour, std::min(cover, 1.0) * 0.95);
            }
        }
    }

    const QImage image = PixelWords::image(s.pixels, demoColumns, demoRows);
    if (image.isNull())
        return;
    context.saveGState();
    // Without smoothing, the enlarged cells keep their hard pixel edges.
    context.setInterpolationQuality(InterpolationQuality::none);
    context.draw(image, QRectF(0, 0, demoSide, demoSide));
    context.restoreGState();
}

} // namespace modernui
