// The shoal's state, its creation from the seed and its simulation.
#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

using ShoalPoint = ShoalScene::Point3;

constexpr double shoalTwoPi = 2 * std::numbers::pi;
constexpr int shoalFishCount = 200;
constexpr int shoalBins = 32;

ShoalPoint shoalAdd(const ShoalPoint& a, const ShoalPoint& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

ShoalPoint shoalSub(const ShoalPoint& a, const ShoalPoint& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

ShoalPoint shoalMul(const ShoalPoint& a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}

double shoalLength(const ShoalPoint& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

ShoalPoint shoalNormalised(const ShoalPoint& a)
{
    const double length = shoalLength(a);
    // A vector of almost no length comes back unchanged, which avoids a division by zero.
    return length > 1e-12 ? shoalMul(a, 1 / length) : a;
}

double shoalClamp(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

double shoalSmoothstep(double q)
{
    return q * q * (3 - 2 * q);
}

// Rises in a straight line to 1 over 0.2 seconds, then fades with a time constant of 1.5 seconds.
// The starting value of 10 for sinceDrop gives about 0.0015, so a new scene begins with
// practically no boost.
double shoalDropEnvelope(double sinceDrop)
{
    return sinceDrop < 0.2 ? sinceDrop / 0.2 : std::exp(-(sinceDrop - 0.2) / 1.5);
}

const std::array<ShoalPoint, 7>& shoalStreamPath()
{
    static const std::array<ShoalPoint, 7> path = [] {
        // Each row is an offset from the eye: along world x, along the camera's up, and along its
        // view direction. The fourth row has the smallest depth, 0.85, so the stream passes
        // closest to the viewer halfway along.
        constexpr std::array<std::array<double, 3>, 7> abc{{{1.05, 0.3, 2.7},
                                                            {0.75, 0.42, 1.75},
                                                            {0.2, 0.4, 1.05},
                                                            {-0.35, 0.42, 0.85},
                                                            {-1.0, 0.5, 0.9},
                                                            {-2.2, 0.4, 1.8},
                                                            {-1.5, 0.05, 3.0}}};
        std::array<ShoalPoint, 7> points{};
        for (std::size_t i = 0; i < abc.size(); ++i)
            points[i] = shoalAdd(
                shoalAdd(shoalAdd(ShoalScene::eye, ShoalPoint{abc[i][0], 0, 0}), shoalMul(ShoalScene::up, abc[i][1])),
                shoalMul(ShoalScene::forward, abc[i][2]));
        return points;
    }();
    return path;
}

} // namespace

// The initialiser list is positional, so its entries must stay in the order in which State
// declares its members. The draws below share one generator, so adding, removing or reordering one
// changes everything drawn after it for the same seed.
ShoalScene::ShoalScene(std::uint64_t seed)
    : state_{{},
             {},
             {},
             {},
             {},
             {},
             SceneRandom(seed),
             std::vector<double>(shoalBins, 0.0),
             std::vector<double>(shoalBins, 0.0),
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             10,
             1,
             false,
             true,
             {},
             {},
             {},
             {},
             {},
             {},
             {}}
{
    State& s = state_;
    SceneRandom& random = s.random;
    // Three uniform draws approximate a normal distribution: with unit() spanning 0 to 1, the
    // result has mean 0 and standard deviation 1 and stays within -3 to 3, so no fish lands
    // absurdly far out.
    const auto normal = [&random] {
        const double u1 = random.unit();
        const double u2 = random.unit();
        const double u3 = random.unit();
        return (u1 + u2 + u3 - 1.5) * 2;
    };

    s.fish.reserve(shoalFishCount);
    const double favoured = random.unit() * shoalTwoPi;
    // Rejection sampling: an angle is kept with a chance from 0.3 opposite the favoured direction
    // to 1.0 at it, so the shoal starts denser on one side. A rejected try still uses up two
    // draws.
    while (s.fish.size() < shoalFishCount) {
        const double a = random.unit() * shoalTwoPi - std::numbers::pi;
        const double v = random.unit();
        if (!(v < 0.35 * std::cos(a - favoured) + 0.65))
            continue;
        Fish fish;
        // About 8% of the fish are strays, scattered nearly four times as widely as the rest.
        const bool stray = random.unit() < 0.08;
        const double first = normal();
        fish.radial = first * (stray ? 0.2 : 0.055);
        const double second = normal();
        fish.lift = second * (stray ? 0.08 : 0.022);
        const double t = random.unit();
        fish.tone = t < 0.22 ? 0 : (t < 0.68 ? 1 : 2);
        fish.spread.x = random.unit() * 2 - 1;
        fish.spread.y = random.unit() * 1.4 - 0.7;
        fish.spread.z = random.unit() * 2 - 1;
        fish.length = random.unit() * 0.03499999999999999 + 0.085;
        fish.shade = random.unit() * 0.35 + 0.65;
        fish.weave = random.unit() * shoalTwoPi;
        fish.weaveRate = random.unit() * 0.5 + 0.3;
        fish.pace = random.unit() * shoalTwoPi;
        fish.flash = random.unit() * shoalTwoPi;
        fish.flashRate = random.unit() * 1.8 + 1.2;
        fish.tumble = random.unit() * shoalTwoPi;
        fish.jolt = random.unit() * 2 - 1;
        fish.angle = a;
        s.fish.push_back(fish);
    }

    for (int i = 0; i < 11; ++i) {
        Mote mote;
        // Since 7 and 11 share no factor, (7 * i) % 11 gives every mote its own eleventh of the
        // width. Mote 1 gets column 7, so x falls between 7.15 / 11 = 0.65 and 7.85 / 11 = 0.71.
        // The two large, faint motes therefore start well apart.
        mote.x = (random.unit() * 0.7 + 0.15 + static_cast<double>((7 * i) % 11)) / 11;
        mote.y = random.unit() * 0.87 + 0.08;
        mote.vx = random.unit() * 0.024 - 0.012;
        mote.vy = random.unit() * 0.013000000000000001 - 0.01;
        if (i < 2) {
            mote.size = random.unit() * 0.7999999999999998 + 1.6;
            mote.soft = random.unit() * 0.6000000000000001 + 1.2;
            mote.bright = random.unit() * 0.10000000000000003 + 0.18;
        } else {
            mote.size = random.unit() * 0.35 + 0.35;
            mote.soft = random.unit() * 0.4 + 0.5;
            mote.bright = random.unit() * 0.35 + 0.35;
        }
        mote.phase = random.unit() * shoalTwoPi;
        s.motes.push_back(mote);
    }

    for (int i = 0; i < 6; ++i) {
        // v takes the values -1, -0.6, -0.2, 0.2, 0.6 and 1, which fans the slopes out to both
        // sides and weakens the outermost shafts to 60%.
        const double v = (i - 2.5) / 2.5;
        Shaft shaft;
        shaft.slope = 0.45 * v + random.unit() * 0.1 - 0.05;
        shaft.width = 0.04 + 0.04 * random.unit();
        shaft.strength = (1 - 0.4 * std::abs(v)) * (random.unit() * 0.44999999999999996 + 0.4);
        shaft.sway = random.unit() * 0.025 + 0.025;
        shaft.rate = random.unit() * 0.7000000000000001 + 0.6;
        shaft.phase = random.unit() * shoalTwoPi;
        s.shafts.push_back(shaft);
    }

    // x starts at or just left of 0 and grows by 0.05 to 0.11 a rock until it passes 1.08. That
    // covers the whole width with a little overhang and keeps the list sorted from left to right.
    double x = random.unit() * 0.08 - 0.08;
    while (x < 1.08) {
        const bool near = random.unit() < 0.45;
        const double base = random.unit() * 0.035 + 0.035;
        Rock rock;
        rock.x = x;
        rock.y = near ? random.unit() * 0.050000000000000044 + 0.71 : random.unit() * 0.06999999999999995 + 0.77;
        rock.rx = base * (random.unit() * 0.7 + 1.1);
        rock.ry = base * (random.unit() * 0.25 + 0.6);
        rock.light = near ? random.unit() * 0.25000000000000006 + 0.3 : random.unit() * 0.44999999999999996 + 0.55;
        s.rocks.push_back(rock);
        x += random.unit() * 0.06 + 0.05;
    }

    s.shapePhase[0] = random.unit() * shoalTwoPi;
    s.shapePhase[1] = random.unit() * shoalTwoPi;
    s.shapePhase[2] = random.unit() * shoalTwoPi;
    s.waves.reserve(8);
    // A step of no time puts the fish on the ring, so their positions are valid before the first
    // update.
    step(0, 0);
}

// Wraps an angle of any size into one of n equal bins: -pi/2 with 32 bins is -0.25 turns, fraction
// 0.75, bin 24. The clamp is needed because a tiny negative angle can round to a fraction of
// exactly 1, which would give bin 32.
int ShoalScene::bin(double angle, int n)
{
    const double turns = angle / shoalTwoPi;
    const double fraction = turns - std::floor(turns);
    const double scaled = fraction * n;
    // Converting NaN or infinity to int is undefined, so such angles go to bin 0.
    const int index = std::isfinite(scaled) ? static_cast<int>(scaled) : 0;
    return std::clamp(index, 0, std::max(n - 1, 0));
}

// A Catmull-Rom curve through nine points: `from`, the seven path points and `to`, with t spread
// evenly over the eight segments. It passes through each point: t = 0.5 gives x = 4 and v = 0,
// which is the fourth path point. Past either end the end point is repeated.
ShoalScene::Point3 ShoalScene::streamPoint(double t, const Point3& from, const Point3& to)
{
    const auto& path = shoalStreamPath();
    const auto control = [&](int i) -> const Point3& {
        if (i <= 0)
            return from;
        if (i >= 8)
            return to;
        return path[static_cast<std::size_t>(i - 1)];
    };
    const double x = shoalClamp(std::isnan(t) ? 0 : t, 0, 1) * 8;
    // The limit of 7 keeps t = 1 in the last segment with v = 1, which lands exactly on `to`.
    const int j = std::min(static_cast<int>(x), 7);
    const double v = x - j;
    const Point3& p0 = control(j - 1);
    const Point3& p1 = control(j);
    const Point3& p2 = control(j + 1);
    const Point3& p3 = control(j + 2);
    const auto axis = [&](double a0, double a1, double a2, double a3) {
        return 0.5
               * (2 * a1 + v * (a2 - a0) + v * v * (2 * a0 - 5 * a1 + 4 * a2 - a3)
                  + v * v * v * (3 * a1 - a0 - 3 * a2 + a3));
    };
    return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
}

void ShoalScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative or non-finite dt counts as no time, and a long pause is cut to a quarter of a
    // second so that nothing leaps.
    double t = std::isfinite(dt) && dt > 0 ? dt : 0;
    t = std::min(t, 0.25);

    // Turns the level into a soft gate: 0 up to 0.02, 0.5 at 0.06 and 1 from 0.1 on. Activity
    // follows it, falling about twice as fast as it rises, and the exponential form makes the
    // speed independent of the frame rate.
    const double a = shoalSmoothstep(shoalClamp((input.level - 0.02) / 0.08, 0, 1));
    const double tau = s.activity < a ? 0.15 : 0.07;
    s.activity += (a - s.activity) * (1 - std::exp(-t / tau));
    // Exponential decay only creeps towards zero, so the remainder is cut off to let the resting
    // branch below be reached.
    if (a == 0 && s.activity < 0.01)
        s.activity = 0;
    if (s.activity == 0) {
        // The first silent update settles the scene once; later ones stop here and leave the
        // picture frozen.
        if (s.resting)
            return;
        s.resting = true;
        s.waves.clear();
        endStream();
        // With the stream ended, this puts streaming fish back on the ring. A step of no time does
        // not write velocities, so they are cleared by hand afterwards.
        step(0, 0);
        for (Fish& fish : s.fish)
            fish.velocity = {0, 0, 0};
        s.moved = true;
        return;
    }
    s.resting = false;
    s.moved = true;
    s.level += (input.level - s.level) * (1 - std::exp(-4 * t));
    s.treble += (input.treble - s.treble) * (1 - std::exp(-t / 0.1));
    s.bass += (input.bass - s.bass) * (1 - std::exp(-t / 0.15));
    s.tight += (input.breakdown - s.tight) * (1 - std::exp(-t * s.activity / 0.7));
    // Both clocks run on time scaled by activity, so the slow movements glide to a halt as the
    // sound fades.
    s.clock += t * s.activity * (0.7 * s.level + 0.5);
    s.sway += t * s.activity * (0.5 * s.level + 0.3);
    s.sinceDrop += t;

    const double e = shoalDropEnvelope(s.sinceDrop);
    // A beat starts a wave at a random angle, stronger with bass and cut to 30% in a breakdown. If
    // five or more waves were already running, the oldest makes room.
    if (input.beat && s.activity > 0.3) {
        const double u = s.random.unit();
        const bool full = s.waves.size() >= 5;
        s.waves.push_back(
            {u * shoalTwoPi - std::numbers::pi, (input.breakdown > 0.5 ? 0.3 : 1.0) * (0.45 * s.bass + 0.55), 0});
        if (full)
            s.waves.erase(s.waves.begin());
    }
    // Radians per second round the ring. With activity and level at 1 and no tightening this is
    // 1.13, rising to 1.92 at the peak of a drop. The envelope was read before drop() resets its
    // timer, so a new drop speeds the fish up from the next update.
    const double speed = s.activity * (0.85 * s.level + 0.28) * (1 - 0.5 * s.tight) * (1 + 0.7 * s.activity * e);
    if (input.drop && s.activity > 0.3)
        drop();

    for (Wave& wave : s.waves) {
        wave.age += t;
        // The front moves at the fish's speed plus 2.4 radians per second at full activity, so it
        // overtakes them whatever the tempo. Once the gate is below half, the wave dies away
        // quickly.
        wave.front += t * (2.4 * s.activity + speed);
        if (a < 0.5)
            wave.strength *= std::exp(-t / 0.06);
    }
    // The age limit of 1.6 matches the fade in step(), which has reached zero by then, so removal
    // causes no jump.
    std::erase_if(s.waves, [](const Wave& wave) { return wave.age > 1.6 || wave.strength < 0.01; });

    // hold limits the presence of streaming fish. In quiet passages it drops from 1 to 0.01 in
    // about a third of a second, and the stream is ended when it can hardly be seen.
    if (a < 0.5) {
        s.hold *= std::exp(-t / 0.07);
        if (s.hold < 0.01)
            endStream();
    } else {
        s.hold += (1 - s.hold) * (1 - std::exp(-t / 0.2));
    }

    step(t, speed);

    const double ta = t * s.activity;
    for (Mote& mote : s.motes) {
        mote.phase += 0.6 * ta;
        mote.x += ta * (mote.vx + 0.008 * std::sin(mote.phase));
        mote.y += ta * (mote.vy + 0.005 * std::cos(0.8 * mote.phase));
        // Motes wrap over a span of 1.16, the unit range plus a margin of 0.08 on both sides:
        // -0.09 becomes 1.07.
        for (double* p : {&mote.x, &mote.y}) {
            if (*p < -0.08)
                *p += 1.16;
            else if (*p > 1.08)
                *p -= 1.16;
        }
    }
}

// Counts the fish on the ring per bin, leaving out those in the stream, then smooths twice round
// the circle. A lone fish ends up spread as 1/16, 1/4, 3/8, 1/4, 1/16, so the density has no hard
// steps and its total is kept.
void ShoalScene::countCrowd()
{
    State& s = state_;
    const int n = static_cast<int>(s.crowd.size());
    if (n < 1 || s.crowdScratch.size() != s.crowd.size())
        return;
    std::fill(s.crowdScratch.begin(), s.crowdScratch.end(), 0.0);
    for (const Fish& fish : s.fish)
        if (fish.along < 0)
            s.crowdScratch[static_cast<std::size_t>(bin(fish.angle, n))] += 1;
    const auto smooth = [n](const std::vector<double>& from, std::vector<double>& to) {
        for (int i = 0; i < n; ++i) {
            const auto at = [&](int k) { return from[static_cast<std::size_t>(((k % n) + n) % n)]; };
            to[static_cast<std::size_t>(i)] = 0.25 * at(i - 1) + 0.5 * at(i) + 0.25 * at(i + 1);
        }
    };
    smooth(s.crowdScratch, s.crowd);
    // The swap makes the first result the source of the second pass, so the final counts end in
    // s.crowd without a third buffer.
    std::swap(s.crowd, s.crowdScratch);
    smooth(s.crowdScratch, s.crowd);
}

// Advances every fish and works out its pose. With dt = 0 all rates below become zero, so it only
// places the fish from the current state, without counting the crowd or touching velocities.
void ShoalScene::step(double dt, double speed)
{
    State& s = state_;
    const double ta = dt * s.activity;
    const double P = 0.05 * std::sin(0.31 * s.clock) - 0.1;
    const double cp = std::cos(P);
    const double sp = std::sin(P);
    const Point3 verav{0.07 * std::sin(0.23 * s.clock), 0.05 * std::sin(0.17 * s.clock + 1.3),
                       0.06 * std::sin(0.13 * s.clock + 2)};
    // Tightening at full strength shrinks individual scatter to 55%, the whole ring to 83% and its
    // bulges to 80%.
    const double A1 = 1 - 0.45 * s.tight;
    const double A3 = 1 - 0.17 * s.tight;
    const double w = 1 - 0.2 * s.tight;
    const double Q0 = 0.21 * s.clock + s.shapePhase[0];
    const double Q1 = 0.13 * s.clock + s.shapePhase[1];
    const double Q2 = 0.17 * s.clock + s.shapePhase[2];
    const double k = dt > 0 ? 1 - std::exp(-dt / 0.05) : 0;
    const double f = 1 - std::exp(-ta / 0.4);
    const double r = dt * (speed + 1.3 * s.activity);
    // The share of the stream covered in this step. At full activity the trip takes about 3.8
    // seconds at level 1 and 5.6 at level 0.
    const double streamRate = ta * (0.08 * s.level + 0.18);
    const double g = 1.3 * s.treble + 0.3;
    const int n = static_cast<int>(s.crowd.size());
    const double m = std::max(static_cast<double>(s.fish.size()) / std::max(n, 1), 1.0);
    if (dt > 0)
        countCrowd();

    for (Fish& fish : s.fish) {
        // A fish in the stream keeps its angle until 0.86, where it begins to merge, so its
        // landing place stays put apart from the ring's own motion. On the ring, a fuller bin
        // ahead than behind slows it and the reverse speeds it up, which evens out clumps.
        if (n > 0 && (fish.along < 0 || fish.along > 0.86)) {
            const int b = bin(fish.angle, n);
            const double ahead = s.crowd[static_cast<std::size_t>((b + 1) % n)];
            const double behind = s.crowd[static_cast<std::size_t>((b - 1 + n) % n)];
            fish.angle +=
                dt * (speed * (1 + 0.07 * std::sin(fish.pace + 0.45 * ta)) - 0.06 * s.activity * (ahead - behind) / m);
        }
        double S = 0;
        double D = 0;
        for (const Wave& wave : s.waves) {
            // The remainder gives the shortest signed distance from the front, also across the
            // seam at pi, in units of 0.45 radians. Beyond three units the bell curve is under
            // 0.0002 and is skipped.
            const double d = std::remainder(fish.angle - wave.front, shoalTwoPi) / 0.45;
            if (std::abs(d) < 3) {
                const double fade = std::max(1 - wave.age / 1.6, 0.0);
                const double W = wave.strength * std::min(wave.age / 0.08, 1.0) * fade * fade * std::exp(-d * d);
                S += W;
                // S is the total push and D its signed version, positive for fish ahead of the
                // front.
                D += d * W;
            }
        }
        fish.weave += ta * fish.weaveRate * (1 - 0.4 * s.tight);
        fish.pace += 0.45 * ta;
        fish.flash += (1 - 0.4 * s.tight) * ta * fish.flashRate * (3 * s.treble + 0.5);
        fish.tumble += 3 * ta;

        const double a2 = fish.angle + 0.06 * S;
        // The angle appears here in whole multiples, so the bulges close seamlessly after a full
        // turn. The cosines are kept for the slopes F and E below.
        const double s1 = std::sin(Q0 + 2 * a2);
        const double c1 = std::cos(Q0 + 2 * a2);
        const double s2 = std::sin(3 * a2 - Q1);
        const double c2 = std::cos(3 * a2 - Q1);
        const double s3 = std::sin(Q2 + 2 * a2);
        const double c3 = std::cos(Q2 + 2 * a2);
        const double s4 = std::sin(a2 - Q0);
        const double c4 = std::cos(a2 - Q0);
        const double R =
            A3 * (1 + A1 * (fish.radial + 0.06 * std::sin(fish.weave)) + 0.12 * S + w * (0.07 * s1 + 0.045 * s2));
        const double Y = A3
                         * (A1 * (fish.lift + 0.025 * std::sin(3 * fish.jolt + 1.7 * fish.weave)) + 0.06 * S * fish.jolt
                            + w * (0.07 * s3 + 0.03 * s4));
        const double ca = std::cos(a2);
        const double sa = std::sin(a2);
        const double H = R * ca;
        const Point3 ring{verav.x + cp * H - sp * Y, verav.y + sp * H + cp * Y, verav.z + R * sa};

        // F and E are the derivatives of the bulge terms in R and Y by angle, for example 2 * 0.07
        // = 0.14 and 3 * 0.045 = 0.135. They give the tangent the fish swims along, so a change to
        // a bulge must be made here too.
        const double F = A3 * w * (0.14 * c1 + 0.135 * c2);
        const double E = A3 * w * (0.14 * c3 + 0.03 * c4);
        const double across = ca * F - sa * R;
        const Point3 T = shoalNormalised({cp * across - sp * E, sp * across + cp * E, sa * F + ca * R});
        // Fish ahead of a wave turn outwards and those behind it inwards, as if riding over its
        // crest.
        const double z = shoalClamp(1.1 * D, -0.6, 0.6);
        fish.swim = shoalNormalised(shoalAdd(T, shoalMul({cp * ca, sp * ca, sa}, z)));
        fish.roll = 0.35 + 0.25 * std::sin(fish.jolt + 0.37 * fish.flash);

        if (fish.waiting >= 0) {
            // The countdown ends sooner for fish closer to the departure point, so they peel off
            // one after another.
            fish.waiting -= r;
            if (fish.waiting < 0) {
                // The angle now becomes the landing place, between -3.2 and -1.4. `ring` was
                // computed from the old angle, so start is still where the fish is, and it leaves
                // without a jump.
                fish.angle = 0.9 * fish.spread.x - 2.3;
                fish.waiting = -1;
                fish.along = 0;
                fish.start = ring;
            }
        }
        if (fish.along >= 0) {
            fish.along += streamRate;
            if (fish.along >= 1)
                fish.along = -1;
        }

        const Point3 old = fish.position;
        double U = 0;
        if (fish.along >= 0 && fish.along < 1) {
            // The scatter is zero at both ends and widest halfway, so the stream opens out and
            // closes again.
            const double lift = 0.3 * std::sin(std::numbers::pi * fish.along);
            const Point3 target = shoalAdd(streamPoint(fish.along, fish.start, ring), shoalMul(fish.spread, lift));
            // U is 1 up to 0.86 and then eases to 0 at the end: at 0.93 it is 0.5, halfway between
            // path and ring.
            U = 1 - shoalSmoothstep(shoalClamp((fish.along - 0.86) / 0.14, 0, 1));
            fish.position = shoalAdd(ring, shoalMul(shoalSub(target, ring), U));
            const Point3 moved = shoalSub(fish.position, old);
            const double distance = shoalLength(moved);
            // Without this check a fish that has hardly moved would divide by zero; it keeps its
            // heading instead.
            if (distance > 1e-7)
                fish.heading = shoalNormalised(
                    shoalAdd(fish.heading, shoalMul(shoalSub(shoalMul(moved, 1 / distance), fish.heading), k)));
            fish.roll += 1.3 * U * std::sin(fish.tumble + 2 * fish.jolt);
            // Presence falls with hold at once but rises gradually.
            if (s.hold < fish.presence)
                fish.presence = s.hold;
            else
                fish.presence += f * (s.hold - fish.presence);
        } else {
            fish.position = ring;
            fish.heading = fish.swim;
            if (fish.presence > 1)
                fish.presence = 1;
            else
                fish.presence += f * (1 - fish.presence);
        }
        if (dt > 0)
            fish.velocity = shoalMul(shoalSub(fish.position, old), 1 / dt);
        const double flash = std::max(std::sin(fish.flash), 0.0);
        const double tumble = std::max(std::sin(fish.tumble + fish.jolt), 0.0);
        // The high power turns a smooth oscillation into short sparks: a sine of 0.9 contributes
        // only about 0.12.
        fish.glint = 0.9 * S + g * std::pow(flash, 20) + 0.5 * U * std::pow(tumble, 4);
        fish.blend = U;
    }
}

// Selects the ring fish that have less than 2 radians to go to the departure angle -0.45. A fish
// at -1.45 waits for 1 radian; one at 0 has already passed it, is 5.83 away and stays. Fish
// already waiting or streaming are left alone.
void ShoalScene::drop()
{
    State& s = state_;
    s.sinceDrop = 0;
    for (Fish& fish : s.fish) {
        if (fish.waiting < 0 && fish.along < 0) {
            double x = std::fmod(-0.45 - fish.angle, shoalTwoPi);
            // fmod keeps the sign of its first argument, so a negative distance is moved up by a
            // full turn.
            if (x < 0)
                x += shoalTwoPi;
            if (x < 2)
                fish.waiting = x;
        }
    }
    s.waves.push_back({-0.8500000000000001, 1.2, 0});
}

// Cancels all departures and returns streaming fish to the ring. Those start again at presence 0,
// so they fade in there instead of visibly jumping, and hold goes back to 1 for the next stream.
void ShoalScene::endStream()
{
    State& s = state_;
    for (Fish& fish : s.fish) {
        if (fish.along >= 0)
            fish.presence = 0;
        fish.waiting = -1;
        fish.along = -1;
        fish.blend = 0;
    }
    s.hold = 1;
}

double ShoalScene::glow() const
{
    return 0;
}

} // namespace modernui
