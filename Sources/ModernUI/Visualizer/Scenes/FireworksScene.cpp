/*
 * Simulates fireworks that follow the music, with all state in one State object advanced by
 * update(). Each update smooths the input, tracks the bass floor to spot a drop, and launches
 * rockets timed to explode on a coming beat. A rocket that reaches the end of its flight becomes a
 * burst of particles; when the music goes quiet it turns into a drifting ember instead. Sparks,
 * bursts and embers share one capped particle list. Everything random comes from one seeded
 * generator, so changing the order or number of draws changes the whole show.
 */
#include "ModernUI/Visualizer/Scenes/FireworksScene.hpp"

#include "ModernUI/Drawing/SceneGradient.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr double fireworksTwoPi = 2 * std::numbers::pi;

// Share of the remaining gap to close in dt for time constant tau. Two half steps close as much as
// one whole step, so the motion does not depend on the frame rate; dt equal to tau closes about 63
// %.
double fireworksEase(double dt, double tau)
{
    return 1 - std::exp(-dt / tau);
}

} // namespace

FireworksScene::FireworksScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.nextColour = s.random.integer(4);
    s.sky.reserve(18);
    while (s.sky.size() < 18) {
        const double x = 0.05 + 0.9 * s.random.unit();
        const double y = 0.04 + 0.58 * s.random.unit();
        // Keeps the upper left corner free of stars. A rejected position is drawn again, so the
        // loop counts accepted stars, and the first two accepted become the bright, sparkling
        // ones.
        if (x < 0.32 && y < 0.18)
            continue;
        const bool first = s.sky.size() < 2;
        SkyStar star;
        star.x = x;
        star.y = y;
        star.bright = first ? 0.6 + 0.15 * s.random.unit() : 0.2 + 0.22 * s.random.unit();
        star.phase = fireworksTwoPi * s.random.unit();
        star.size = 0.6 + 0.18 * s.random.unit();
        star.sparkle = first;
        s.sky.push_back(star);
    }
    // One ember cluster on each side, the first always the higher one. Only the side it takes is
    // random.
    const bool leftFirst = s.random.unit() < 0.5;
    const double ub = s.random.unit();
    const double uc = s.random.unit();
    s.clusters = leftFirst ? std::vector<Cluster>{{0.34, 0.42 + 0.08 * ub}, {0.64, 0.58 + 0.08 * uc}}
                           : std::vector<Cluster>{{0.66, 0.42 + 0.08 * ub}, {0.36, 0.58 + 0.08 * uc}};
    s.particles.reserve(maxParticles);
    s.rockets.reserve(8);
    s.flashes.reserve(4);
    s.sprites.reserve(308);
    s.sorted.reserve(308);
    s.counts.assign(73, 0);
    s.rects.reserve(308);
    scratchKeys_.reserve(maxParticles);
    // Needs the clusters above, since addEmber() picks one of them. Ten is also the number that
    // update() refills to when calm.
    for (int i = 0; i < 10; ++i)
        addEmber(std::nullopt, true);
}

void FireworksScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative or non-finite step would make the easing run away, so it counts as no time.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    const double level = input.level;
    // Smooth step from 0 at level 0.02 to 1 at 0.10; a level of 0.06 gives 0.5.
    const double sm = std::clamp((level - 0.02) / 0.08, 0.0, 1.0);
    const double c = sm * sm * (3 - 2 * sm);
    s.activity += fireworksEase(dt, s.activity < c ? 0.1 : 0.08) * (c - s.activity);
    s.treble += fireworksEase(dt, 0.08) * (input.treble - s.treble);
    const bool calm = s.activity < 0.3;

    s.sinceKick = input.beat ? 0 : s.sinceKick + dt;
    s.sinceLaunch += dt;
    s.finale = std::max(s.finale - dt, 0.0);

    trackFloor(input.bass, dt);
    // Lowest bass of the last half second or so: five closed bins plus the open one. One quiet
    // moment keeps it down until its bin is overwritten.
    const double floor = std::min(s.floorBin, *std::min_element(s.floorBins.begin(), s.floorBins.end()));
    // Follows a rising floor at once but sinks by only 0.01 per second, so it remembers how strong
    // the bass was before it dropped out.
    s.heldFloor = std::max(s.heldFloor - 0.01 * dt, floor);

    bool finale = false;
    // The gap between 0.8 and 0.9 keeps a wavering floor from ending the lull. With a held floor
    // of 0.5, time counts below 0.40 and the lull ends at 0.45. Only a lull longer than 1.5 s with
    // lively music sets off the finale.
    if (floor < 0.8 * s.heldFloor) {
        s.lull += dt;
    } else if (floor >= 0.9 * s.heldFloor && s.lull > 0) {
        finale = s.lull > 1.5 && s.activity > 0.5;
        s.lull = 0;
    }

    const double g = input.groove;
    const double g0 = s.lastGroove;
    s.lastGroove = g;
    // The groove runs from 0 to 1 and starts over. 0.95 to 0.05 is a wrap; a small step back such
    // as 0.60 to 0.55 is not.
    const bool wrapped = g < g0 - 0.5;
    if (wrapped)
        ++s.beatCount;

    if (!calm) {
        const double A = input.beatInterval;
        // Seconds to the next beat: phase 0.75 of a 0.5 s interval leaves 0.125 s.
        const double B = (1 - g) * A;
        if (finale) {
            // For the next 1.6 s, rockets launched on a beat are big as well.
            s.finale = 1.6;
            for (const double position : {0.24, 0.5, 0.76}) {
                const double x = position + 0.08 * s.random.unit() - 0.04;
                launch(B, A, true, input.bass, x);
            }
        } else if (input.beat && s.sinceLaunch > 0.2) {
            launch(B, A, s.finale > 0, input.bass, std::nullopt);
        } else if (wrapped && s.sinceKick > 1.5 && s.beatCount % 2 == 0 && level > 0.12) {
            // Fallback for music without kicks: every second wrap, with weaker bass. The phase has
            // just restarted, so a whole interval lies ahead.
            launch(A, A, false, 0.6 * input.bass, std::nullopt);
        }
    }

    // Rockets go first, so the particles they release already move in this update.
    updateRockets(dt, calm, input.bass);
    updateParticles(dt, calm);

    for (Flash& flash : s.flashes)
        flash.age += dt;
    std::erase_if(s.flashes, [](const Flash& flash) { return flash.age > 0.35; });

    if (calm && std::count_if(s.particles.begin(), s.particles.end(), [](const Particle& p) { return p.ember; }) < 10)
        addEmber(std::nullopt, false);

    // Stars twinkle faster with treble and stand still at zero activity. The index spreads the
    // rates over 0.7 to 1.3 so that they do not pulse together.
    for (std::size_t i = 0; i < s.sky.size(); ++i)
        s.sky[i].phase += dt * s.activity * (0.8 + 7 * s.treble) * (0.7 + 0.15 * static_cast<double>(i % 5));
}

void FireworksScene::trackFloor(double bass, double dt)
{
    State& s = state_;
    s.floorBin = std::min(s.floorBin, bass);
    s.floorClock += dt;
    if (s.floorClock >= 0.1) {
        s.floorBins[static_cast<std::size_t>(s.floorIndex)] = s.floorBin;
        s.floorIndex = (s.floorIndex + 1) % 5;
        // Bass is taken to be at most 1, so any reading replaces this starting value.
        s.floorBin = 1;
        s.floorClock = 0;
    }
}

void FireworksScene::launch(double untilBeat, double beat, bool big, double bass, std::optional<double> at)
{
    State& s = state_;
    s.sinceLaunch = 0;
    double T = untilBeat;
    const double stepBy = beat <= 0.3 ? 0.3 : beat;
    // Adds whole beats until there is time for a visible climb: 0.1 s to a beat of 0.5 s becomes
    // 0.6 s. A zero or negative beat steps by 0.3, so the loop still ends.
    for (int guard = 0; T < 0.38 && guard < 64; ++guard)
        T += stepBy;
    if (!(T >= 0.38))
        T = 0.38; // a non-finite interval or phase still gives a sane flight
    const double s1 = s.random.unit();
    double x = 0;
    if (at) {
        x = *at;
    } else {
        const double s2 = s.random.unit();
        // Alternates between the right and left halves, judged by where the last rocket was aimed.
        x = s.lastSide < 0.5 ? 0.52 + 0.28 * s2 : 0.2 + 0.28 * s2;
    }
    s.lastSide = x;
    const double s3 = s.random.unit();
    const double s4 = s.random.unit();
    // Moves one or two places on, so two rockets in a row never share a colour.
    s.nextColour = (s.nextColour + 1 + s.random.integer(2)) % 4;

    Rocket rocket;
    const double x0 = x + 0.2 * s4 - 0.1;
    rocket.x = x0;
    rocket.y = 1.04;
    rocket.flight = std::min(T, 1.1) + 0.04 * s1 - 0.02;
    rocket.vx = (x - x0) / rocket.flight;
    const double apex = big ? 0.2 + 0.22 * s3 : 0.17 + 0.33 * s3;
    // y grows downward. A high burst on the left is lowered to 1.04 - 0.74 = 0.30, below the
    // corner that is kept free of stars.
    const double rise = apex <= 0.3 && x < 0.4 ? 0.74 : 1.04 - apex;
    // Speed and gravity are chosen so that the rocket stops exactly at its peak when the flight
    // ends. A rise of 0.74 in 1 s needs vy = -1.48 and gravity 1.48: -1.48 + 0.74 = -0.74.
    rocket.vy = -2 * rise / rocket.flight;
    rocket.gravity = 2 * rise / (rocket.flight * rocket.flight);
    rocket.lagX = x0;
    rocket.lagY = 1.04;
    rocket.colour = s.nextColour;
    rocket.big = big || bass > 0.92;
    s.rockets.push_back(rocket);
}

void FireworksScene::updateRockets(double dt, bool calm, double bass)
{
    State& s = state_;
    for (std::size_t i = 0; i < s.rockets.size();) {
        Rocket& r = s.rockets[i];
        r.vy += dt * r.gravity;
        r.x += dt * r.vx;
        r.y += dt * r.vy;
        // One spark per 0.05 s, with the rest carried over: a step of 0.12 s sheds two and keeps
        // 0.02. Time that a full particle list leaves unused is kept as well.
        double u = dt + r.shed;
        while (u > 0.05 && s.particles.size() < maxParticles) {
            Particle p;
            p.x = r.x + 0.016 * s.random.unit() - 0.008;
            p.y = r.y + 0.02 * s.random.unit();
            p.vx = 0.1 * s.random.unit() - 0.05;
            p.vy = 0.02 + 0.08 * s.random.unit();
            p.life = 0.3 + 0.2 * s.random.unit();
            p.lagX = p.x;
            p.lagY = p.y;
            p.colour = -1;
            p.size = 0.62;
            p.drag = 3;
            p.gravity = 0.3;
            p.trail = 0;
            p.twinkle = 0.55;
            s.particles.push_back(p);
            u -= 0.05;
        }
        r.shed = u;
        if (calm) {
            // Copied before the erase, after which r refers to another rocket or to none. The
            // index stays because the next rocket moves into this place.
            const Cluster point{r.x, r.y};
            s.rockets.erase(s.rockets.begin() + static_cast<std::ptrdiff_t>(i));
            addEmber(point, false);
            continue;
        }
        r.age += dt;
        const double k = fireworksEase(dt, 0.07);
        r.lagX += k * (r.x - r.lagX);
        r.lagY += k * (r.y - r.lagY);
        if (r.age >= r.flight) {
            const Rocket done = r;
            s.rockets.erase(s.rockets.begin() + static_cast<std::ptrdiff_t>(i));
            burst(done, bass);
            continue;
        }
        ++i;
    }
}

void FireworksScene::makeRoom(int count)
{
    State& s = state_;
    const auto total = static_cast<std::int64_t>(s.particles.size());
    // Number of particles that must go: with 10 free places and 34 wanted, 24.
    const std::int64_t k = total + count - static_cast<std::int64_t>(maxParticles);
    if (k <= 0 || total == 0)
        return;
    // nth_element over finite keys only: a NaN key would make the ordering undefined.
    std::vector<double>& keys = scratchKeys_;
    keys.clear();
    for (const Particle& p : s.particles) {
        // Share of life used up. Embers get the lowest key and are never removed, so less room
        // than asked for may be freed; burst() therefore checks again.
        const double key = p.ember ? 0 : p.age / p.life;
        if (std::isfinite(key))
            keys.push_back(key);
    }
    if (keys.empty())
        return;
    const auto position = static_cast<std::size_t>(std::min<std::int64_t>(k, static_cast<std::int64_t>(keys.size())));
    // Puts the k-th largest key at position - 1 without a full sort. Every particle at or above it
    // goes, so ties can remove more than k.
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(position - 1), keys.end(),
                     std::greater<>());
    const double threshold = keys[position - 1];
    std::erase_if(s.particles, [threshold](const Particle& p) { return !p.ember && p.age / p.life >= threshold; });
}

void FireworksScene::burst(const Rocket& rocket, double bass)
{
    State& s = state_;
    int n = rocket.big ? 70 : static_cast<int>(std::clamp(34 + 24 * bass, 0.0, 1000.0));
    makeRoom(n);
    n = std::min(n, static_cast<int>(maxParticles) - static_cast<int>(s.particles.size()));
    if (n <= 0)
        return;
    const double f = s.random.unit();
    // Big rockets choose the filled ball or the ring 60 to 40; others the ball, ring or drooping
    // willow 50, 25 and 25.
    const int shape = rocket.big ? (f < 0.6 ? 0 : 1) : (f < 0.5 ? 0 : (f < 0.75 ? 1 : 2));
    const int second = s.random.unit() < 0.35 ? (rocket.colour + 2) % 4 : rocket.colour;
    const double omega = fireworksTwoPi * s.random.unit();
    const double S = (0.52 + 0.24 * bass) * (rocket.big ? 1.35 : 1);
    const double lifeScale = rocket.big ? 1.15 : 1;
    for (int i = 0; i < n; ++i) {
        const double a = s.random.unit();
        const double t = s.random.unit();
        const double l = s.random.unit();
        // Even spacing around the circle, each shifted by up to 0.3 of a gap, so neighbours never
        // swap places or leave large holes.
        const double theta = omega + (i + 0.6 * a - 0.3) * fireworksTwoPi / n;
        Particle p;
        double speed = 0;
        switch (shape) {
        case 0:
            // The square root favours the outside: t = 0.25 already gives 0.65 S. About 18 % fall
            // below 0.6 S and form a core in the second colour.
            speed = S * (0.3 + 0.7 * std::sqrt(t));
            p.colour = speed < 0.6 * S ? second : rocket.colour;
            p.life = (1.15 + 0.45 * l) * lifeScale;
            p.gravity = 0.28;
            p.trail = 0.1;
            p.drag = 2.1;
            break;
        case 1:
            speed = S * (0.9 + 0.1 * t);
            p.colour = rocket.colour;
            p.life = (1.1 + 0.35 * l) * lifeScale;
            p.gravity = 0.26;
            p.trail = 0.08;
            p.drag = 2.1;
            break;
        default:
            speed = 0.8 * S * (0.45 + 0.55 * std::sqrt(t));
            p.colour = (rocket.colour + 1) % 4;
            p.life = (1.8 + 0.6 * l) * lifeScale;
            p.gravity = 0.45;
            p.trail = 0.28;
            p.drag = 1.7;
            break;
        }
        p.x = rocket.x;
        p.y = rocket.y;
        p.lagX = rocket.x;
        p.lagY = rocket.y;
        p.vx = speed * std::cos(theta);
        p.vy = speed * std::sin(theta);
        p.size = rocket.big ? 0.95 : 0.85;
        p.twinkle = 1;
        s.particles.push_back(p);
    }
    // At most three flashes live at once; a further burst still throws its particles.
    if (s.flashes.size() <= 2)
        s.flashes.push_back({rocket.x, rocket.y, rocket.colour, rocket.big ? 0.26 : 0.17, 0});
}

void FireworksScene::updateParticles(double dt, bool calm)
{
    State& s = state_;
    for (Particle& p : s.particles) {
        const double A = std::exp(-p.drag * dt);
        p.vx *= A;
        p.vy = p.vy * A + dt * p.gravity;
        p.x += dt * p.vx;
        p.y += dt * p.vy;
        // When the music stops, burst particles age three times as fast and clear the sky for the
        // embers.
        p.age += p.ember || !calm ? dt : 3 * dt;
        if (p.trail > 0) {
            // The lag point follows more slowly with age, up to 2.8 times the trail constant at
            // the end of life, so trails stretch.
            const double tau = p.ember ? p.trail : p.trail * (1 + 1.8 * p.age / p.life);
            const double k = fireworksEase(dt, tau);
            p.lagX += k * (p.x - p.lagX);
            p.lagY += k * (p.y - p.lagY);
        } else {
            p.lagX = p.x;
            p.lagY = p.y;
        }
        if (p.ember) {
            p.twinkle = 0.75 + 0.25 * s.random.unit();
        } else if (p.trail > 0 && p.age > 0.4 * p.life) {
            const double v = s.random.unit();
            p.twinkle = 1;
            // Drawn anew each update: at treble 0.4 an older particle has a 34 % chance to dim for
            // that update.
            if (v < 0.12 + 0.55 * s.treble)
                p.twinkle = 0.15 + 0.35 * s.random.unit();
        }
    }
    std::erase_if(s.particles,
                  [](const Particle& p) { return p.age >= p.life || p.y > 1.1 || p.x < -0.1 || p.x > 1.1; });
}

void FireworksScene::addEmber(std::optional<Cluster> at, bool settled)
{
    State& s = state_;
    if (s.particles.size() >= maxParticles)
        return;
    // Drawn even when a position is given, so both cases use up the same draw here.
    const Cluster& cluster =
        s.clusters[static_cast<std::size_t>(s.random.integer(static_cast<int>(s.clusters.size())))];
    double x = 0;
    double y = 0;
    if (at) {
        x = at->x;
        y = at->y;
    } else {
        x = cluster.x + 0.28 * s.random.unit() - 0.14;
        y = cluster.y + 0.22 * s.random.unit() - 0.1;
    }
    Particle p;
    p.x = x;
    p.y = y;
    p.life = 4 + 3 * s.random.unit();
    p.vx = 0.03 * s.random.unit() - 0.015;
    p.vy = 0.02 + 0.02 * s.random.unit();
    p.colour = s.random.integer(4);
    p.size = 0.8 + 0.2 * s.random.unit();
    // Starts the first embers between 0.6 s and half their life, so they do not all appear or fade
    // together. Life is at least 4 s, which keeps the range positive.
    p.age = settled ? 0.6 + s.random.unit() * (0.5 * p.life - 0.6) : 0;
    // At constant speed a point easing with constant 0.45 trails by 0.45 s of travel, so the trail
    // has its full length from the first frame.
    p.lagX = x - 0.45 * p.vx;
    p.lagY = y - 0.45 * p.vy;
    p.drag = 0;
    p.gravity = 0;
    p.trail = 0.45;
    p.twinkle = 1;
    p.ember = true;
    s.particles.push_back(p);
}

double FireworksScene::glow() const
{
    return 1.0;
}

} // namespace modernui
