/*
 * Simulates a fire as a small grid of heat and turns it into a colour ramp the painters read.
 * update eases the music into fuel, whoosh and sparks, then runs whole simulation steps at a fixed
 * rate; each step seeds the two bottom rows and lifts the heat above them by one row. draw
 * rebuilds the colours only when the style changes and calls the painters back to front.
 * Everything lives in state_, including one random generator, so the order of its draws decides
 * both the look of a seed and how its flames move.
 */
#include "ModernUI/Visualizer/Scenes/CampfireScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

RGB campfireRGB(int r, int g, int b)
{
    return RGB(r / 255.0, g / 255.0, b / 255.0);
}

// c moved f toward to, unclamped until the RGB initialiser clamps it.
RGB campfireToward(const RGB& c, const RGB& to, double f)
{
    return RGB(c.r + f * (to.r - c.r), c.g + f * (to.g - c.g), c.b + f * (to.b - c.b));
}

// One draw picks one of three woods. The values follow the field order of Wood: bark, shade,
// light, mark, end, ring, and then the birch flag, which selects the other mark pattern in bark.
CampfireScene::Wood campfireWood(SceneRandom& random)
{
    switch (random.integer(3)) {
    case 0:
        return {campfireRGB(110, 68, 40),
                campfireRGB(74, 44, 24),
                campfireRGB(142, 94, 56),
                campfireRGB(62, 36, 20),
                campfireRGB(221, 180, 126),
                campfireRGB(167, 122, 71),
                false};
    case 1:
        return {campfireRGB(230, 224, 210),
                campfireRGB(189, 180, 162),
                campfireRGB(246, 242, 234),
                campfireRGB(58, 52, 48),
                campfireRGB(234, 203, 156),
                campfireRGB(184, 148, 100),
                true};
    default:
        return {campfireRGB(78, 62, 52),
                campfireRGB(51, 40, 31),
                campfireRGB(106, 86, 70),
                campfireRGB(35, 26, 20),
                campfireRGB(201, 154, 102),
                campfireRGB(142, 102, 56),
                false};
    }
}

// Flat at 0 and at 1, so neighbouring lattice cells join without a crease; 0.25 becomes 0.15625.
// Expects t within 0...1.
double campfireSmooth(double t)
{
    return t * t * (3 - 2 * t);
}

// Value noise from a lattice of 12 rows by 7 columns, blended between the four surrounding points.
// Rows wrap round so that step can scroll the field endlessly without a seam; columns do not wrap.
// A width of 1 would divide by zero.
std::vector<float> campfireNoise(SceneRandom& random, int width, int height)
{
    std::array<double, 84> lattice{};
    for (double& value : lattice)
        value = random.unit();
    const auto at = [&](int row, int column) { return lattice[static_cast<std::size_t>(row * 7 + column)]; };
    std::vector<float> field(static_cast<std::size_t>(width * height));
    for (int j = 0; j < height; ++j) {
        const double d = static_cast<double>(j) / height * 12;
        const int m = static_cast<int>(std::floor(d)) % 12;
        // The last lattice row blends back into row 0: with a height of 64, j = 63 gives d =
        // 11.8125, so m = 11 and next = 0.
        const int next = (m + 1) % 12;
        const double fy = campfireSmooth(d - std::floor(d));
        for (int k = 0; k < width; ++k) {
            const double h = static_cast<double>(k) / (width - 1) * 6;
            // The last column gives h = 6; the cap keeps q + 1 inside the lattice row, and fx
            // becomes 1 there.
            const int q = std::min(static_cast<int>(std::floor(h)), 5);
            const double fx = campfireSmooth(h - q);
            const double top = at(m, q) + fx * (at(m, q + 1) - at(m, q));
            const double bottom = at(next, q) + fx * (at(next, q + 1) - at(next, q));
            field[static_cast<std::size_t>(j * width + k)] = static_cast<float>(top + fy * (bottom - top));
        }
    }
    return field;
}

// Lays stones from left to right with gaps of 0.5 to 1.2 pixels, until the next one would reach x
// = 35.5. The radius of that rejected stone has already been drawn, so it still uses up one random
// number.
std::vector<CampfireScene::Stone> campfireStones(SceneRandom& random)
{
    std::vector<CampfireScene::Stone> stones;
    double left = 12.5 + 1.5 * random.unit();
    while (left < 34) {
        CampfireScene::Stone stone;
        stone.rx = 2.1 + 0.8 * random.unit();
        stone.x = left + stone.rx;
        const double right = stone.x + stone.rx;
        if (right >= 35.5)
            break;
        stone.y = 43.4 - 0.3 + 0.5 * random.unit();
        stone.ry = 1.5 + 0.3 * random.unit();
        stone.tone = 0.18 * random.unit();
        stones.push_back(stone);
        left = right + 0.5 + 0.7 * random.unit();
    }
    return stones;
}

// Builds a mound of coals mirrored about x = 23, where each row spans 23 - half to 22 + half: row
// 34 covers 21...24 and row 37 covers 17...28.
std::vector<CampfireScene::Ember> campfireEmbers(SceneRandom& random)
{
    constexpr std::array<std::array<int, 2>, 4> rows{{{34, 2}, {35, 4}, {36, 5}, {37, 6}}};
    std::vector<CampfireScene::Ember> embers;
    for (const auto& [row, half] : rows) {
        for (int x = 23 - half; x <= 22 + half; ++x) {
            CampfireScene::Ember ember;
            ember.x = x;
            ember.y = row;
            const double c = random.unit();
            // Coals on the top row or at either end of a row are the dim rim. An inner coal takes
            // an extra draw for its heat, with about one in five glowing at 0.62 to 0.78; a rim
            // coal reuses c and stays at 0.22 to 0.34.
            const bool inner = x != 23 - half && x != 22 + half && row != 34;
            if (inner) {
                const double v = random.unit();
                ember.heat = c < 0.2 ? 0.62 + 0.16 * v : 0.36 + 0.2 * v;
            } else {
                ember.heat = 0.22 + 0.12 * c;
            }
            ember.phase = 2 * std::numbers::pi * random.unit();
            ember.speed = 1.2 + 1.6 * random.unit();
            embers.push_back(ember);
        }
    }
    return embers;
}

// Places the two or three small flames that show when the fuel is low. The min calls keep a draw
// of exactly 1 from stepping past the last choice.
std::vector<CampfireScene::Lick> campfireLicks(SceneRandom& random)
{
    const int count = random.integer(2) + 2;
    const std::vector<int> bases = count == 2 ? std::vector<int>{19, 24} : std::vector<int>{18, 22, 25};
    std::vector<CampfireScene::Lick> licks;
    for (const int base : bases) {
        CampfireScene::Lick lick;
        lick.x = base + std::min(static_cast<int>(std::floor(2 * random.unit())), 1);
        // Licks within two pixels of x = 23 are 3 high without a draw; the outer ones draw 2 or 3.
        // The number of draws therefore depends on the position.
        lick.height = std::abs(lick.x - 23) < 3 ? 3 : 2 + std::min(static_cast<int>(std::floor(2 * random.unit())), 1);
        lick.lean = std::min(static_cast<int>(std::floor(3 * random.unit())), 2) - 1;
        lick.phase = 2 * std::numbers::pi * random.unit();
        lick.speed = 1.5 + 1.5 * random.unit();
        licks.push_back(lick);
    }
    return licks;
}

// Moves x towards target by a share that depends on elapsed time, so two half steps end where one
// full step does. About 63% of the distance is covered after tau seconds; dt = 0 leaves x as it
// is.
double campfireEase(double x, double target, double dt, double tau)
{
    return x + (1 - std::exp(-dt / tau)) * (target - x);
}

} // namespace

// Draws the fixed look in a set order: wood, noise, stones, embers, licks. Swapping two of these,
// or changing how many numbers one takes, changes what an existing seed looks like.
CampfireScene::CampfireScene(std::uint64_t seed)
    : state_(seed)
{
    State& s = state_;
    for (int i = 0; i < 4; ++i)
        s.random.next();
    s.wood = campfireWood(s.random);
    s.coolNoise = campfireNoise(s.random, heatWidth, noiseRows);
    s.edgeCool.resize(heatWidth);
    for (int i = 0; i < heatWidth; ++i) {
        const double d = std::abs((i + 0.5) / heatWidth * 2 - 1);
        // No extra cooling in the middle 45% of the width, then a quadratic rise. The outermost
        // column has d = 0.964 and loses about 0.07 a step, which narrows the fire.
        const double e = std::max(d - 0.45, 0.0) / 0.55;
        s.edgeCool[static_cast<std::size_t>(i)] = static_cast<float>(0.08 * e * e);
    }
    s.heightCool.resize(heatRows);
    for (int k = 0; k < heatRows; ++k) {
        // Cooling that grows towards the top: 0.03 at row 0 and nothing from row 23 down.
        const double e = std::max(0.65 - k / 34.0, 0.0) / 0.65;
        s.heightCool[static_cast<std::size_t>(k)] = static_cast<float>(0.03 * e * e);
    }
    s.stones = campfireStones(s.random);
    s.embers = campfireEmbers(s.random);
    s.licks = campfireLicks(s.random);
    // launchSpark never goes past maxSparks, so the vector does not reallocate later.
    s.sparks.reserve(maxSparks);
}

// Reports no glow at any time; the firelight around the logs is painted into the canvas by
// paintGlow.
double CampfireScene::glow() const
{
    return 0;
}

void CampfireScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative, zero or non-finite dt counts as no time passing, and a long stall counts as a
    // quarter of a second.
    dt = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    // Written as a negation so that a NaN level counts as silence.
    const bool silent = !(input.level >= 0.02f);
    if (silent) {
        s.silentFor += dt;
        s.time += dt;
        // The fire dies quickly, with 37% of the fuel left after 1/14 s, while the sounding branch
        // takes 0.25 s for the same share of its way.
        s.fuel = campfireEase(s.fuel, 0, dt, 1.0 / 14);
        s.calm = 0;
        s.pulse = 0;
        s.whoosh = 0;
    } else {
        s.silentFor = 0;
        s.time += dt;
        // Even the quietest sound aims for about 0.37, and a level of 0.5 aims for 0.95; above
        // roughly 0.54 the target stays at 1.
        s.fuel = campfireEase(s.fuel, std::min(1.2 * input.level + 0.35, 1.0), dt, 0.25);
        s.calm = input.breakdown;
        s.pulse = input.pulse;
        s.whoosh *= std::exp(-2.2 * dt);
    }
    s.bars = input.bars;

    if (!silent) {
        if (input.beat) {
            // Treble adds sparks and calm removes up to 60% of them: treble 1 without calm gives
            // 11, treble 0.5 at full calm gives floor(2.6) = 2.
            const int count = static_cast<int>(std::floor((9.0 * input.treble + 2) * (1 - 0.6 * s.calm)));
            for (int i = 0; i < count; ++i)
                launchSpark(1, 1);
        }
        if (input.drop) {
            s.whoosh = 1;
            // A drop adds heat from the bottom row up to row 16 in a narrowing arch, whose half
            // width shrinks from 1 to about 0.23. The sum is capped at 1.2. Each cell takes a
            // random number, even where w is 0.
            for (int f = 0; f <= 17; ++f) {
                const int row = 33 - f;
                for (int c = 0; c < heatWidth; ++c) {
                    const double t = std::abs((c + 0.5) / heatWidth * 2 - 1) / (1 - f / 22.0);
                    const double w = std::max(1 - t * t, 0.0);
                    float& cell = s.heat[static_cast<std::size_t>(row * heatWidth + c)];
                    cell = static_cast<float>(std::min(cell + w * 0.55 * (0.6 + 0.4 * s.random.unit()), 1.2));
                }
            }
            for (int i = 0; i < 32; ++i)
                launchSpark(1.4, 2.6);
        }
    }

    // Thirty steps a second, down to 18 at full calm. The fraction stays in the clock for the next
    // update, so flame speed does not follow the frame rate; a backlog beyond eight steps is
    // dropped.
    s.clock += dt * 30 * (1 - 0.4 * s.calm);
    for (int n = 0; s.clock >= 1; ++n) {
        if (n == 8) {
            s.clock = 0;
            break;
        }
        s.clock -= 1;
        step(silent);
    }

    // Sparks move on every update, not on the step clock: a sideways sway, drag on vx, and a
    // downward pull on a speed that starts out upwards. Silence burns their life six times as
    // fast.
    for (Spark& spark : s.sparks) {
        spark.vx += dt * 30 * std::sin(5 * s.time + spark.wobble);
        spark.vx *= std::exp(-2 * dt);
        spark.vy += 10 * dt;
        spark.x += dt * spark.vx;
        spark.y += dt * spark.vy;
        spark.life -= silent ? 6 * dt : dt;
    }
    std::erase_if(s.sparks, [](const Spark& spark) { return spark.life <= 0 || spark.y < 0; });
}

// Starts a spark at x 17...29 and y 26...33. speed scales the upward velocity and spread the
// sideways one. When the list is full the spark is skipped and no random number is used.
void CampfireScene::launchSpark(double speed, double spread)
{
    State& s = state_;
    if (s.sparks.size() >= static_cast<std::size_t>(maxSparks))
        return;
    Spark spark;
    spark.life = spark.span = 0.6 + 0.7 * s.random.unit();
    spark.x = 23 - 6 + 12 * s.random.unit();
    spark.y = 30 - 4 + 7 * s.random.unit();
    spark.vx = spread * (-10 + 20 * s.random.unit());
    spark.vy = -speed * (22 + 18 * s.random.unit());
    spark.wobble = 2 * std::numbers::pi * s.random.unit();
    spark.color = s.random.integer(4);
    s.sparks.push_back(spark);
}

// Blends linearly between the two nearest bars, with x clamped to 0...1; with 19 bars, 0.5 reads
// bar 9. The bars must not be empty, which step checks before calling.
float CampfireScene::barLevel(double x) const
{
    const auto& bars = state_.bars;
    const double scaled = std::clamp(x, 0.0, 1.0) * static_cast<double>(bars.size() - 1);
    const auto index = static_cast<std::size_t>(scaled);
    const auto next = std::min(index + 1, bars.size() - 1);
    const auto f = static_cast<float>(scaled - static_cast<double>(index));
    return bars[index] + f * (bars[next] - bars[index]);
}

// Advances the heat by one step: fresh fuel goes into rows 32 and 33, then each flame row takes
// the cooled average of the rows below it.
void CampfireScene::step(bool silent)
{
    State& s = state_;
    const auto cell = [&](int row, int column) -> float& {
        return s.heat[static_cast<std::size_t>(row * heatWidth + column)];
    };
    s.scroll = (s.scroll + 1) % noiseRows;
    const double calmFactor = 1 - 0.3 * s.calm;
    for (int i = 0; i < heatWidth; ++i) {
        // c is the distance from the middle, 0 at the centre and near 1 at the edges, so the first
        // bar feeds the centre and the last one both sides.
        const double c = std::abs((i + 0.5) / heatWidth * 2 - 1);
        const double bed = std::max(1 - std::pow(c / 0.86, 4), 0.0);
        const double e = s.bars.empty() ? 0.55 : 0.55 + 0.7 * barLevel(c);
        const double u = s.random.unit();
        // This part grows as the fuel falls, so a small fire survives in the middle during
        // silence.
        const double core = std::max(1 - c / 0.45, 0.0);
        const double t = (0.5 * core * (1 - s.fuel)
                          + bed * (0.45 * s.whoosh + e * calmFactor * s.fuel + 0.3 * s.pulse * (1 - s.calm)))
                         * (0.72 + 0.33 * u);
        cell(33, i) = static_cast<float>(t);
        cell(32, i) = static_cast<float>(t * (0.85 + 0.15 * s.random.unit()));
    }
    const double cool = silent ? 0.1 : 0.03 - 0.012 * s.whoosh;
    const double k = 2.2 - 1.1 * s.calm;
    const double p = 0.36 * (1 - 0.6 * s.calm);
    // Rows go from the top down and read only r + 1 and r + 2, which still hold old heat or the
    // fresh bed. In the other order one step would carry heat through the whole height.
    for (int r = 0; r < 32; ++r) {
        for (int i = 0; i < heatWidth; ++i) {
            const double u = s.random.unit();
            // Sometimes the heat comes from the column to the left or right, which makes the
            // flames waver; calm lowers that chance from 36% to 14.4%.
            const int src = u < p / 2 ? std::max(i - 1, 0) : (u < p ? std::min(i + 1, heatWidth - 1) : i);
            const double avg = (static_cast<double>(cell(r + 1, std::max(src - 1, 0))) + cell(r + 1, src)
                                + cell(r + 1, std::min(src + 1, heatWidth - 1)) + cell(r + 2, src))
                               / 4;
            // The noise moves up one row a step, as the heat does, so a cool patch stays with the
            // same rising heat and opens a gap in it.
            const double n = s.coolNoise[static_cast<std::size_t>(((r + s.scroll) % noiseRows) * heatWidth + i)];
            const double loss = s.heightCool[static_cast<std::size_t>(r)] + s.edgeCool[static_cast<std::size_t>(i)]
                                + cool * (0.35 + k * n * n);
            cell(r, i) = static_cast<float>(std::max(avg - loss, 0.0));
        }
    }
}

// Blends seven stops into 64 entries. The first stop has alpha 0, so the coldest heat fades out
// instead of ending in a hard edge.
std::vector<CampfireScene::RampEntry> CampfireScene::makeRamp(const SceneStyle& style)
{
    struct Stop {
        double position;
        RGB color;
        double alpha;
    };
    std::array<Stop, 7> stops{};
    if (style.isLight) {
        stops = {{{0, campfireRGB(58, 10, 6), 0},
                  {0.06, campfireRGB(74, 13, 8), 0.9},
                  {0.2, campfireRGB(154, 28, 12), 1},
                  {0.42, campfireRGB(216, 66, 14), 1},
                  {0.65, campfireRGB(240, 122, 20), 1},
                  {0.85, campfireRGB(247, 164, 30), 1},
                  {1, campfireRGB(251, 194, 46), 1}}};
    } else {
        stops = {{{0, campfireRGB(90, 10, 6), 0},
                  {0.08, campfireRGB(122, 18, 8), 0.55},
                  {0.22, campfireRGB(192, 38, 12), 0.95},
                  {0.42, campfireToward(campfireRGB(240, 96, 26), style.accent, 0.1), 1},
                  {0.62, campfireToward(campfireRGB(255, 160, 42), style.accent, 0.12), 1},
                  {0.8, campfireToward(campfireRGB(255, 216, 96), style.accent, 0.08), 1},
                  {1, campfireRGB(255, 246, 218), 1}}};
    }
    std::vector<RampEntry> ramp(64);
    for (int i = 0; i < 64; ++i) {
        const double t = i / 63.0;
        std::size_t j = 0;
        // Stops at the second to last stop so that j + 1 stays valid; at t = 1 this leaves j = 5
        // and f = 1, the hottest colour.
        while (j < stops.size() - 2 && stops[j + 1].position < t)
            ++j;
        const Stop& a = stops[j];
        const Stop& b = stops[j + 1];
        const double f = std::clamp((t - a.position) / std::max(b.position - a.position, 0.0001), 0.0, 1.0);
        ramp[static_cast<std::size_t>(i)] = {campfireToward(a.color, b.color, f), a.alpha + f * (b.alpha - a.alpha)};
    }
    return ramp;
}

CampfireScene::Paints CampfireScene::makePaints(const SceneStyle& style)
{
    const RGB baseOutline = campfireRGB(26, 18, 16);
    Paints paints;
    if (style.isLight) {
        const RGB moved = campfireToward(style.ink, baseOutline, 0.6);
        paints.outline = RGB(moved.r * 0.7, moved.g * 0.7, moved.b * 0.7);
    } else {
        paints.outline = campfireToward(baseOutline, style.deep, 0.2);
    }
    paints.glow = campfireToward(campfireRGB(255, 138, 42), style.accent, 0.15);
    paints.shadow = style.ink;
    paints.stone =
        campfireToward(style.isLight ? campfireRGB(140, 138, 144) : campfireRGB(110, 108, 118), style.deep, 0.18);
    paints.smoke = style.isLight ? style.ink : campfireRGB(200, 196, 204);
    return paints;
}

void CampfireScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // The ramp and paints depend only on the style, so they are kept until it changes. The first
    // draw always builds them, which the painters need because the ramp starts out empty.
    if (!s.styled || !(*s.styled == style)) {
        s.ramp = makeRamp(style);
        s.paints = makePaints(style);
        s.styled = style;
    }
    s.canvas.clear();
    // Runs from 0.45 without fuel to 1 at full fuel, and up to 1.3 right after a drop, so painters
    // that use it as a blend share cap it.
    const double light = 0.45 + 0.55 * s.fuel + 0.3 * s.whoosh;
    // Later painters cover earlier ones: the logs hide the foot of the flames, the coals lie over
    // the logs, and the sparks pass in front of everything.
    paintGlow(style, light);
    paintFire();
    paintLogs(style, light);
    paintEmbers();
    for (const Stone& stone : s.stones)
        paintStone(stone, style, light);
    paintSmoke();
    paintSparks(style);
    s.canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

} // namespace modernui
