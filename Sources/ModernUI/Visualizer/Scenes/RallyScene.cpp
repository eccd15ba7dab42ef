/*
 * Plays an endless paddle-and-ball game by itself, in time with the music. The clock counts beats,
 * and a ball is stored as a flight from (x0, y0) at beat t0 to a paddle at beat t1, so its
 * position is computed from the clock and never accumulated. A hit or a miss is decided when the
 * flight is set up, not by a collision test; the paddles are then steered to match. update() moves
 * the clock, handles a drop, settles due arrivals, removes lost balls and plans the paddles, in
 * that order. draw() paints the result on a small pixel canvas. Ball times are in beats, while
 * sparks, flashes and easing run in seconds.
 */
#include "ModernUI/Visualizer/Scenes/RallyScene.hpp"

#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>

namespace modernui {

namespace {

// Left column of the 2-pixel ball when it touches a paddle: 39 covers 39 and 40 beside the right
// paddle at 41, and 5 lies just right of the left paddle at 3 and 4.
double rallyTarget(bool toRight)
{
    return toRight ? 39.0 : 5.0;
}

RGB rallyLighten(const RGB& c, double f)
{
    return c.mixed(RGB::white, f);
}

// The value is saturated and clamped before the narrowing, so a huge coordinate cannot overflow
// the int.
int rallyRound(double value)
{
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(value)), -100000, 100000));
}

// Floors rather than truncates, so -0.4 becomes pixel -1 and not pixel 0.
int rallyFloor(double value)
{
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::floor(value)), -100000, 100000));
}

} // namespace

RallyScene::RallyScene(std::uint64_t seed)
{
    State& s = state_;
    // Must come before the draws below. Their order is part of the result: the same seed gives the
    // same game only while the sequence of draws stays the same.
    s.random = SceneRandom(seed);
    s.serveRight = s.random.unit() < 0.5;
    s.bounciness = s.random.range(0.25, 0.55);
    s.reactions[0] = s.random.range(0.04, 0.18);
    s.reactions[1] = s.random.range(0.04, 0.18);
    static constexpr std::array<int, 4> phrases{12, 16, 16, 20};
    s.phrase = phrases[static_cast<std::size_t>(s.random.integer(4))];
    s.sparkBase = s.random.integer(4);
    // The phrases are all even, so the extra 0 or 1 return varies the parity and with it the side
    // that misses.
    s.phraseLength = s.phrase + s.random.integer(2);
    s.sparks.reserve(maxSparks);
}

// Maps an unfolded row onto the court rows 2 to 42 by reflecting it at both ends, with a period of
// 80. A straight line in unfolded rows thus becomes a path with wall bounces: 46 gives v = 44 and
// row 38, and -2 gives v = 76 and row 6.
double RallyScene::fold(double u)
{
    double v = std::fmod(u - 2, 80.0);
    if (v < 0)
        v += 80;
    // Adding 80 to a tiny negative remainder can round to exactly 80. The negated test also
    // catches NaN, which fails every comparison.
    if (!(v < 80))
        v = 0;
    return 2 + (v <= 40 ? v : 80 - v);
}

// Interpolates in unfolded rows and folds last, which is what produces the bounces. A ball that is
// out keeps going past its arrival time; others stop at the end of the flight.
double RallyScene::y(const Ball& ball, double at)
{
    double p = (at - ball.t0) / std::max(ball.t1 - ball.t0, 0.01);
    if (!ball.out)
        p = std::clamp(p, 0.0, 1.0);
    return fold(ball.y0 + p * (ball.u1 - ball.y0));
}

// Progress is capped only at the far end. For a time before t0 the result lies behind the start,
// so callers that look back must check t0 first.
double RallyScene::x(const Ball& ball, double at) const
{
    double p = (at - ball.t0) / std::max(ball.t1 - ball.t0, 0.01);
    if (!ball.out)
        p = std::min(p, 1.0);
    return ball.x0 + p * (rallyTarget(ball.toRight) - ball.x0);
}

// The main ball is pulled toward the centre as activity falls and rests at (22, 22) at zero. Extra
// balls keep their place and fade out in draw() instead.
RallyScene::Pixel RallyScene::drawn(const Ball& ball, double at) const
{
    const double f = ball.main ? state_.activity : 1.0;
    return {rallyRound(22 + (x(ball, at) - 22) * f), rallyRound(22 + (y(ball, at) - 22) * f)};
}

// First beat in the ball's lane that leaves enough time for the distance, at 0.85 beats for the
// full 34 columns. At clock 10.3 from column 22 to 39 the flight needs 0.425, so lane 0 gives 11
// and lane 0.5 gives 11.5.
double RallyScene::arrival(double x, double target, double lane, double minimum) const
{
    return lane + std::ceil(state_.clock + std::max(std::abs(target - x) / 34 * 0.85, minimum) - lane);
}

// Sparks beyond the limit are dropped, which also keeps the list within the capacity reserved in
// the constructor.
void RallyScene::addSpark(const Spark& spark)
{
    if (state_.sparks.size() < maxSparks)
        state_.sparks.push_back(spark);
}

// Chooses the landing row and how far off centre the paddle will meet the ball. ball.y0 must
// already be set, since the choice of wall depends on it.
void RallyScene::aim(Ball& ball, bool bank)
{
    State& s = state_;
    ball.u1 = 2 + 40 * s.random.unit();
    if (bank) {
        double chance = std::min(s.bounciness + 0.6 * s.treble, 0.85);
        if (s.halfTime)
            chance *= 0.6;
        if (s.random.unit() < chance) {
            // Both mirrored rows fold back to the same landing row but make the ball bounce on the
            // way. From y0 = 10 to row 20 the top mirror is -16, 26 rows away, and the bottom one
            // is 64, 54 rows away, so the top is nearer.
            const double top = 4 - ball.u1;
            const double bottom = 84 - ball.u1;
            const bool topNearer = std::abs(top - ball.y0) <= std::abs(bottom - ball.y0);
            const double nearer = topNearer ? top : bottom;
            const double farther = topNearer ? bottom : top;
            const double mirror = s.random.unit() < 0.75 ? nearer : farther;
            // A mirror 58 or more rows away would make the ball too steep, so the direct flight is
            // kept.
            if (std::abs(mirror - ball.y0) < 58)
                ball.u1 = mirror;
        }
    }
    ball.contact = s.random.integer(5) - 2;
}

// Starts afresh from the centre after silence, discarding the old balls and any multiball. The
// serving direction alternates from rally to rally; scores are kept.
void RallyScene::startRally(double at)
{
    State& s = state_;
    s.playing = true;
    s.clock = at;
    s.balls.clear();
    s.multiballUntil = -1;
    s.returns = 0;
    for (Paddle& paddle : s.paddles) {
        paddle.y = 19 + (paddle.y - 19) * s.activity;
        // No ball has this id, so planPaddles() must make a new plan.
        paddle.planID = -1;
    }
    Ball ball;
    ball.id = s.nextID++;
    ball.main = true;
    ball.colour = -1;
    ball.x0 = 22;
    ball.y0 = 22;
    ball.t0 = s.clock;
    // Lands on a whole beat at least 0.6 beats away: a serve at 7.5 arrives at 9, not at 8.
    ball.t1 = std::ceil(s.clock + 0.6);
    ball.lane = 0;
    ball.toRight = s.serveRight;
    s.serveRight = !s.serveRight;
    aim(ball, false);
    s.balls.push_back(ball);
}

// Puts a new main ball into play beside the one that was missed, which is still flying out. The
// flight starts at the given beat, which may lie slightly before the clock.
void RallyScene::serve(bool towardsRight, double at)
{
    State& s = state_;
    Ball ball;
    ball.id = s.nextID++;
    ball.main = true;
    ball.colour = -1;
    ball.x0 = 22;
    ball.y0 = s.random.range(10, 34);
    ball.t0 = at;
    ball.t1 = std::ceil(at + 0.6);
    ball.lane = 0;
    ball.toRight = towardsRight;
    aim(ball, false);
    s.balls.push_back(ball);
}

void RallyScene::point(int sideIndex)
{
    State& s = state_;
    // A finished score stays on show until the next point, which then starts a new game at 1 to 0.
    if (s.scores[0] >= 11 || s.scores[1] >= 11)
        s.scores = {0, 0};
    ++s.scores[static_cast<std::size_t>(sideIndex)];
    s.scoreFlash[static_cast<std::size_t>(sideIndex)] = 1;
}

void RallyScene::hit(int sideIndex, double row, int colour)
{
    State& s = state_;
    Paddle& paddle = s.paddles[static_cast<std::size_t>(sideIndex)];
    paddle.flash = 1;
    paddle.nudge = 1;
    for (int i = 0; i < 3; ++i) {
        const double a = s.random.unit();
        const double b = s.random.unit();
        const double c = s.random.unit();
        const double d = s.random.unit();
        Spark spark;
        spark.x = sideIndex == 0 ? 5 : 40;
        spark.y = row + 1 + (2 * a - 1);
        const double speed = 16 + 18 * b;
        spark.vx = sideIndex == 0 ? speed : -speed;
        spark.vy = 68 * c - 34;
        spark.life = 0.18 + 0.14 * d;
        // The main ball has colour -1 and takes the scene's base spark colours; an extra ball
        // tints its sparks from its own index.
        spark.colour = colour >= 0 ? colour + i : s.sparkBase + i;
        addSpark(spark);
    }
}

// Settles a flight that has reached its end: a missed ball flies on and gives the other side a
// point, any other ball is sent back. Paddle positions are not consulted.
void RallyScene::arrive(std::size_t index)
{
    State& s = state_;
    Ball& ball = s.balls[index];
    if (ball.miss) {
        ball.out = true;
        const bool wasMain = ball.main;
        ball.main = false;
        const bool flewRight = ball.toRight;
        // Copied before serve(), whose push_back may move the balls and leave the reference
        // dangling.
        const double t1 = ball.t1;
        point(flewRight ? 0 : 1);
        if (wasMain)
            serve(flewRight, t1); // towards the side that missed
        return;
    }
    const bool only = s.balls.size() == 1;
    const double row = fold(ball.u1);
    hit(ball.toRight ? 1 : 0, row, ball.colour);
    Ball& back = s.balls[index];
    const double t1 = back.t1;
    back.x0 = back.toRight ? 39 : 5;
    back.y0 = row;
    // The new flight starts at the exact arrival beat, not at the clock, so late frames add no
    // drift. Adding whole beats also keeps an extra ball in its lane.
    back.t0 = t1;
    // Half time stretches the flight to two beats only while a single ball is in play; a ball
    // still flying out also counts against that.
    back.t1 = t1 + (only && s.halfTime ? 2 : 1);
    back.toRight = !back.toRight;
    aim(back, true);
    // Only returns of a lone main ball count toward the phrase. When it is full, the flight just
    // started is marked as a miss, so the paddle has the whole flight to lunge.
    if (back.main && only) {
        ++s.returns;
        if (s.returns >= s.phraseLength) {
            s.returns = 0;
            s.phraseLength = s.phrase + s.random.integer(2);
            back.miss = true;
        }
    }
    // Once multiball time is over, each extra ball is missed at the end of its next flight and so
    // leaves play.
    if (!back.main && !(t1 < s.multiballUntil))
        back.miss = true;
}

// Turns the rally into multiball for 16 beats, with a flash and a burst of sparks. Without a main
// ball in play only the flash and the timers change.
void RallyScene::drop()
{
    State& s = state_;
    s.flash = 1;
    s.halfTime = false;
    s.dropLock = true;
    s.returns = 0;
    s.multiballUntil = s.clock + 16;
    for (Paddle& paddle : s.paddles)
        paddle.flash = 1;
    const auto found = std::find_if(s.balls.begin(), s.balls.end(), [](const Ball& b) { return b.main && !b.out; });
    if (found == s.balls.end())
        return;
    const std::size_t index = static_cast<std::size_t>(found - s.balls.begin());
    {
        Ball& ball = s.balls[index];
        ball.miss = false;
        // A plan is keyed by ball id and arrival beat, not by the miss flag just cleared. Without
        // this reset a paddle could go on lunging beside a ball it must now return.
        for (Paddle& paddle : s.paddles)
            paddle.planID = -1;
        const double bx = x(ball, s.clock);
        const double by = y(ball, s.clock);
        const double target = rallyTarget(ball.toRight);
        const double t = std::ceil(s.clock + std::max(std::abs(target - bx) / 34 * 0.85, 0.4));
        // Only shortens a flight, typically a two-beat one. At clock 20.3 with 9 columns to go,
        // the 0.4 minimum gives beat 21, so an arrival at 22 is brought forward.
        if (ball.t1 - 0.01 > t) {
            const double folded = fold(ball.u1);
            ball.x0 = bx;
            ball.y0 = by;
            ball.t0 = s.clock;
            ball.t1 = t;
            ball.lane = 0;
            // The flight now starts from a folded row, so its end is folded too: the ball goes
            // straight to the same landing row.
            ball.u1 = folded;
        }
    }
    const bool mainRight = s.balls[index].toRight;
    for (int k = 0; k < 2; ++k) {
        // Limits the list to four balls when drops follow closely.
        if (s.balls.size() > 3)
            break;
        Ball extra;
        extra.id = s.nextID++;
        extra.main = false;
        extra.colour = k;
        extra.x0 = 22;
        extra.y0 = 22;
        extra.t0 = s.clock;
        // The first extra ball arrives on whole beats and the second on half beats, so their hits
        // interleave.
        extra.lane = k == 0 ? 0.0 : 0.5;
        extra.t1 = extra.lane + std::ceil(s.clock + 0.3 - extra.lane);
        extra.toRight = k == 0 ? !mainRight : s.random.unit() < 0.5;
        aim(extra, true);
        s.balls.push_back(extra);
    }
    for (int j = 0; j < 10; ++j) {
        // Ten directions 36 degrees apart, each shifted by up to 0.2 radians so that the ring
        // looks uneven.
        const double angle = 2 * std::numbers::pi * j / 10 - 0.2 + 0.4 * s.random.unit();
        const double speed = 22 + 18 * s.random.unit();
        const double life = 0.35 + 0.25 * s.random.unit();
        addSpark({23, 23, speed * std::cos(angle), speed * std::sin(angle), life, s.sparkBase + j});
    }
}

// Moves each paddle toward the ball that reaches its side first. It runs after the arrivals in
// update(), so it sees the returned balls' new flights.
void RallyScene::planPaddles(double dt)
{
    State& s = state_;
    for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        Paddle& paddle = s.paddles[static_cast<std::size_t>(sideIndex)];
        const bool towardsRight = sideIndex == 1;
        const Ball* incoming = nullptr;
        for (const Ball& ball : s.balls) {
            if (ball.out || ball.toRight != towardsRight)
                continue;
            if (!incoming || ball.t1 < incoming->t1)
                incoming = &ball;
        }
        if (!incoming) {
            double target = 19;
            const auto first = std::find_if(s.balls.begin(), s.balls.end(), [](const Ball& b) { return !b.out; });
            // With nothing incoming, the paddle drifts to halfway between its rest row 19 and the
            // row centred on the ball: a ball at row 35 gives 25.5.
            if (first != s.balls.end())
                target = (y(*first, s.clock) + 19 - 3) / 2;
            target = std::clamp(target, 2.0, 36.0);
            paddle.y += (1 - std::exp(-3 * dt)) * (target - paddle.y);
            paddle.planID = -1;
            continue;
        }
        // Plans once per flight; a return, a retimed flight or a nearer ball changes the key and
        // starts a new plan from the paddle's current row.
        if (paddle.planID != incoming->id || paddle.planT1 != incoming->t1) {
            paddle.fromT = s.clock;
            paddle.fromY = paddle.y;
            paddle.planT1 = incoming->t1;
            paddle.planID = incoming->id;
            paddle.lunge = incoming->miss;
            const double a = fold(incoming->u1);
            if (!paddle.lunge) {
                // The paddle is 8 rows high and the ball 2, so 3 rows above centres it and a
                // contact of up to 2 either way still meets it. The limits keep the paddle within
                // rows 2 to 43.
                paddle.toY = std::clamp(a - 3 + incoming->contact, 2.0, 36.0);
            } else if (a - 3 < paddle.y) {
                paddle.toY = a + 3 <= 36 ? a + 3 : a - 9;
            } else {
                paddle.toY = a - 9 < 2 ? a + 3 : a - 9;
            }
        }
        const double r = s.reactions[static_cast<std::size_t>(sideIndex)];
        const double e = paddle.lunge ? 1.0 : 0.85;
        // The paddle waits for its reaction share of the flight, then moves until 0.85 of it, or
        // to the very end for a lunge. Reactions are at most 0.18, so the divisor stays positive.
        double q = ((s.clock - paddle.fromT) / std::max(paddle.planT1 - paddle.fromT, 0.01) - r) / (e - r);
        q = std::clamp(q, 0.0, 1.0);
        paddle.y = paddle.fromY + (paddle.toY - paddle.fromY) * q * q * (3 - 2 * q);
    }
}

void RallyScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A bad or negative step counts as zero, and a long stall is cut to a quarter second.
    dt = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    const bool silent = input.level < 0.02f;

    if (silent) {
        s.activity += (0 - s.activity) * (1 - std::exp(-dt * 14));
        if (s.activity < 0.02)
            s.activity = 0;
    } else {
        s.activity += (1 - s.activity) * (1 - std::exp(-dt * 5));
    }
    const double k = std::min(6 * dt, 1.0);
    s.treble += k * (static_cast<double>(input.treble) - s.treble);
    s.pulse = silent ? 0.0 : static_cast<double>(input.pulse);

    bool wrapped = false;
    // A fall of more than half means the beat phase has wrapped; smaller steps back are ignored.
    // beatCount plus groove is then a beat position that keeps rising.
    if (input.groove < s.lastGroove - 0.5) {
        ++s.beatCount;
        wrapped = true;
    }
    s.lastGroove = input.groove;

    const double breakdown = input.breakdown;
    double calmTarget = breakdown;
    // After a drop, half time and calm stay off until the breakdown value falls below 0.25, so a
    // value still high from before the drop cannot slow the game again.
    if (s.dropLock && breakdown >= 0.25) {
        s.halfTime = false;
        calmTarget = 0;
    } else {
        s.dropLock = false;
        // Between 0.3 and 0.6 the previous state is kept, which stops half time from flickering
        // around one threshold.
        if (breakdown < 0.3)
            s.halfTime = false;
        else if (breakdown > 0.6)
            s.halfTime = true;
    }
    s.calm += k * (calmTarget - s.calm);

    if (silent) {
        // The balls are left where they are with the clock stopped, so the main ball can glide to
        // the centre as activity fades. The next sound starts a new rally.
        s.playing = false;
    } else {
        const double g = input.groove + static_cast<double>(s.beatCount);
        if (!s.playing)
            startRally(g);
        const double before = s.clock;
        s.clock += dt / std::clamp(input.beatInterval, 0.3, 1.0);
        // More than half a beat off is too far to ease. The clock jumps, and each flight restarts
        // from where its ball was at the old clock, so nothing leaps on the canvas.
        if (std::abs(g - s.clock) > 0.5) {
            std::erase_if(s.balls, [](const Ball& b) { return b.out; });
            const double jump = g - s.clock;
            std::vector<std::pair<double, double>> places;
            places.reserve(s.balls.size());
            for (const Ball& ball : s.balls)
                places.emplace_back(x(ball, before), y(ball, before));
            // Must be set before the loop, because arrival() reads the clock.
            s.clock = g;
            s.multiballUntil += jump;
            for (std::size_t i = 0; i < s.balls.size(); ++i) {
                Ball& ball = s.balls[i];
                const double folded = fold(ball.u1);
                ball.x0 = places[i].first;
                ball.y0 = places[i].second;
                ball.t0 = s.clock;
                ball.t1 = arrival(ball.x0, rallyTarget(ball.toRight), ball.lane, 0.35);
                ball.u1 = folded;
            }
        } else {
            const double c = s.clock + std::min(8 * dt, 1.0) * (g - s.clock);
            // Small errors are eased away, and the clock never runs backwards.
            s.clock = std::max(before, c);
            if (wrapped)
                s.clock = std::max(s.clock, g);
        }
        if (input.drop)
            drop();
        // Settles due balls in order of arrival, since a serve or return can itself already be
        // due. The limit bounds the work of one update.
        for (int n = 0; n < maxArrivals; ++n) {
            std::size_t best = s.balls.size();
            for (std::size_t i = 0; i < s.balls.size(); ++i) {
                const Ball& ball = s.balls[i];
                if (ball.out || !(ball.t1 <= s.clock))
                    continue;
                if (best == s.balls.size() || ball.t1 < s.balls[best].t1)
                    best = i;
            }
            if (best == s.balls.size())
                break;
            arrive(best);
        }
        // Lost balls go only once they are well past the edge, and after the arrivals loop, whose
        // indices must stay valid.
        std::erase_if(s.balls, [&](const Ball& b) {
            if (!b.out)
                return false;
            const double p = (s.clock - b.t0) / std::max(b.t1 - b.t0, 0.01);
            const double bx = b.x0 + p * (rallyTarget(b.toRight) - b.x0);
            return bx < -3 || bx > 47;
        });
        planPaddles(dt);
    }

    for (Paddle& paddle : s.paddles) {
        paddle.flash *= std::exp(-9 * dt);
        paddle.nudge *= std::exp(-12 * dt);
    }
    // The fades below also run in silence, mostly faster, so no flash or spark lingers on the
    // resting picture.
    for (double& blink : s.scoreFlash)
        blink = std::max(blink - dt * (silent ? 6 : 1.1), 0.0);
    s.flash *= std::exp((silent ? -20 : -7) * dt);

    for (Spark& spark : s.sparks) {
        spark.x += spark.vx * dt;
        spark.y += spark.vy * dt;
        spark.life -= dt * (silent ? 6 : 1);
    }
    std::erase_if(s.sparks, [](const Spark& spark) { return spark.life <= 0; });
}

void RallyScene::drawBig(std::string_view text, int x, int y, const RGB& colour, double alpha)
{
    const double a = std::min(alpha, 1.0);
    int pen = x;
    for (const char character : text) {
        // The cast matters: toupper is undefined for negative char values other than EOF.
        const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        if (const auto glyph = PixelFont::glyph(upper)) {
            for (int row = 0; row < 5; ++row) {
                const std::uint8_t bits = (*glyph)[static_cast<std::size_t>(row)];
                for (int column = 0; column < 3; ++column) {
                    // Bit 4 is the leftmost of three columns. Each glyph pixel becomes 2 by 2,
                    // giving a 6 by 10 digit with an advance of 8.
                    if ((bits & (4 >> column)) != 0)
                        state_.canvas.rect(pen + 2 * column, y + 2 * row, 2, 2, colour, a);
                }
            }
        }
        pen += 8;
    }
}

void RallyScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    PixelCanvas& canvas = s.canvas;
    canvas.clear();
    if (!s.styled || !(*s.styled == style)) {
        s.styled = style;
        s.vivid = style.sparks;
        std::stable_sort(s.vivid.begin(), s.vivid.end(),
                         [](const RGB& a, const RGB& b) { return a.hsb().saturation > b.hsb().saturation; });
        // Keeps the list non-empty, since vivid() below takes a remainder by its size.
        if (s.vivid.empty())
            s.vivid.push_back(style.ink);
    }
    const bool light = style.isLight;
    const RGB& ink = style.ink;
    const double dim = 1 - 0.25 * s.calm;
    const auto vivid = [&](int i) {
        const auto n = static_cast<int>(s.vivid.size());
        // The second remainder brings negative indices into range: -1 of 3 colours gives 2.
        return s.vivid[static_cast<std::size_t>(((i % n) + n) % n)];
    };

    if (light)
        canvas.rect(0, 0, side, side, RGB::white, 0.28);
    else
        canvas.rect(0, 0, side, side, RGB(style.deep.r * 0.4, style.deep.g * 0.4, style.deep.b * 0.4), 0.5);
    canvas.rect(3, 1, 40, 1, ink, 0.55 * dim);
    canvas.rect(3, 44, 40, 1, ink, 0.55 * dim);
    const double net = std::min(dim * (0.42 + 0.2 * s.pulse * s.activity), 1.0);
    for (int top = 4; top <= 40; top += 4)
        canvas.rect(22, top, 2, 2, ink, net);

    for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        const std::string text = std::to_string(s.scores[static_cast<std::size_t>(sideIndex)]);
        const int n = static_cast<int>(text.size());
        // Centres the score on column 14 or 32. Two digits are 14 wide and start at 7 on the left;
        // one digit is 6 wide and starts at 11.
        const int start = (sideIndex == 0 ? 14 : 32) - (8 * n - 2) / 2;
        const double blink = s.scoreFlash[static_cast<std::size_t>(sideIndex)];
        // Blinks as the value fades: 0.8 gives 7, odd and lit, while 0.7 gives 6 and is not.
        const bool on = blink > 0 && (static_cast<int>(9 * blink) % 2) == 1;
        if (on)
            drawBig(text, start, 4, light ? ink : rallyLighten(style.spark(s.sparkBase + sideIndex), 0.3), dim);
        else
            drawBig(text, start, 4, ink, 0.62 * dim);
    }

    if (s.calm > 0.05 && s.activity > 0) {
        const auto found = std::find_if(s.balls.begin(), s.balls.end(), [](const Ball& b) { return b.main && !b.out; });
        if (found != s.balls.end()) {
            // Up to four fading echoes, 0.11 beats apart, trail the main ball in calm passages.
            // The t0 test stops them at the start of the flight, where x() would run on behind the
            // paddle.
            for (int k = 1; k <= 4 && found->t0 < s.clock - 0.11 * k; ++k) {
                const Pixel at = drawn(*found, s.clock - 0.11 * k);
                canvas.rect(at.x, at.y, 2, 2, ink, std::min((1 - k / 5.0) * 0.32 * s.calm * s.activity, 1.0));
            }
        }
    }

    for (const Spark& spark : s.sparks) {
        RGB colour = style.spark(spark.colour);
        if (light)
            colour = colour.mixed(ink, 0.4);
        canvas.set(rallyFloor(spark.x), rallyFloor(spark.y), colour, std::min(5 * spark.life, 1.0));
    }

    for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
        const Paddle& paddle = s.paddles[static_cast<std::size_t>(sideIndex)];
        const int top = rallyRound(19 + (paddle.y - 19) * s.activity);
        int column = sideIndex == 0 ? 3 : 41;
        // After a hit the paddle jumps one pixel inward. The value decays from 1 at 12 per second,
        // so it is in this window from about 0.014 to 0.116 seconds.
        if (paddle.nudge > 0.25 && paddle.nudge < 0.85)
            column += sideIndex == 0 ? 1 : -1;
        if (paddle.flash > 0.05) {
            const RGB glow = light ? vivid(sideIndex) : rallyLighten(vivid(sideIndex), 0.3);
            canvas.rect(column - 1, top - 1, 4, 10, glow, paddle.flash * (light ? 0.5 : 0.7));
        }
        const RGB body = light ? ink : rallyLighten(ink, std::clamp(paddle.flash, 0.0, 1.0));
        canvas.rect(column, top, 2, 8, body, std::min(dim, 1.0));
    }

    for (const Ball& ball : s.balls) {
        const Pixel at = drawn(ball, s.clock);
        if (ball.main) {
            canvas.rect(at.x, at.y, 2, 2, ink, 1);
        } else {
            RGB colour = vivid(ball.colour + 1);
            if (light)
                colour = colour.mixed(ink, 0.35);
            canvas.rect(at.x, at.y, 2, 2, colour, s.activity);
        }
    }
    // Before the first rally a ball rests at the centre, the same place where the main ball is
    // drawn at zero activity.
    if (s.balls.empty())
        canvas.rect(22, 22, 2, 2, ink, 1);

    if (s.flash > 0.02) {
        if (light)
            canvas.rect(0, 0, side, side, ink, 0.2 * s.flash);
        else
            canvas.rect(0, 0, side, side, rallyLighten(ink, 0.5), 0.3 * s.flash);
    }
    canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

double RallyScene::glow() const
{
    return 0;
}

} // namespace modernui
