// The drumming cat's state: construction, the per-frame strokes, notes and face, and what a frame
// shows in which order.
#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"

#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

using namespace drummingcat;

// The fraction (1 - e^(-dt/tau)) that eases a value toward its target.
double catEase(double dt, double rate)
{
    // rate is 1/tau. The exponential makes the result independent of frame rate: two half steps
    // leave the same remainder as one whole step, and dt = 0 moves nothing.
    return 1 - std::exp(-dt * rate);
}

double catSmooth(double e)
{
    // Eases in and out with zero slope at both ends. It expects 0 to 1, so callers clamp first.
    return e * e * (3 - 2 * e);
}

// The quarter-beat step of the roll.
std::int64_t catStep(const DrummingCatScene::State& s)
{
    // Groove 0.6 in beat 3 gives floor(14.4) = 14. update compares successive values to strike
    // once per step, however many frames a step lasts.
    return saturatingInt64(std::floor((s.groove + static_cast<double>(s.beatIndex)) * 4));
}

} // namespace

// The generator has to be seeded before the coat, the kit and the two timers draw from it. Members
// are initialised in the order the class declares them, not the order of this list, so keep that
// order when adding fields.
DrummingCatScene::State::State(std::uint64_t seed)
    : random(seed)
    , coat(random)
    , kit(random)
    , blinkIn(2 + 2 * random.unit())
    , earIn(1.5 + 2 * random.unit())
{
    // Room for every mark and note there can be, so frames do not allocate.
    marks.reserve(32);
    notes.reserve(maximumNotes);
}

DrummingCatScene::DrummingCatScene(std::uint64_t seed)
    : state_(seed)
{
}

// Envelopes and the beat count come first, then the strokes that depend on them, and last the
// movement of paws, face, marks and notes, so a stroke already shows in the frame that caused it.
void DrummingCatScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A NaN, infinite or negative step counts as no time, and the cap keeps a long stall from
    // being played out in one leap.
    if (!std::isfinite(dt) || dt <= 0)
        dt = 0;
    dt = std::min(dt, 0.25);

    const bool silent = input.level < 0.02f;
    if (silent) {
        s.silentFor += dt;
        s.activity += catEase(dt, 12) * (0 - s.activity);
    } else {
        s.silentFor = 0;
        s.activity += catEase(dt, 1 / 0.2) * (1 - s.activity);
    }
    s.level += catEase(dt, 1 / 0.2) * ((silent ? 0.0 : static_cast<double>(input.level)) - s.level);

    bool wrapped = false;
    if (silent) {
        // Groove is copied without the wrap test, so the beat count stands still during silence.
        s.groove = input.groove;
        s.calm = 0;
    } else {
        // Only a fall of more than half a beat is a new beat: 0.97 to 0.02 counts, a small
        // correction from 0.40 to 0.35 does not.
        wrapped = input.groove < s.groove - 0.5;
        if (wrapped)
            ++s.beatIndex;
        s.groove = input.groove;
        s.calm = input.breakdown;
    }
    s.pulse = input.pulse;

    // Between 0.48 and 0.54 the old value stays, so a level hovering near one limit does not make
    // the eyes flicker.
    if (s.level > 0.54)
        s.squint = true;
    else if (s.level < 0.48)
        s.squint = false;

    // Called even while asleep, because it also keeps the treble floor and the time since the last
    // kick up to date.
    const bool treble = hearTreble(input, dt);

    if (s.asleep()) {
        settle();
    } else {
        const int kick = s.kit.kick();
        const int small = s.kit.treble();
        if (input.beat) {
            hit(kick);
            ++s.kicks;
            if (s.kicks % 4 == 0 && s.calm < 0.3 && s.level > 0.4)
                launchNote(kick, false);
        }
        if (treble)
            hit(small);
        // Fills in a beat that was not detected. At a 0.5 second interval it strikes on a wrap
        // once 0.8 seconds have passed without one; only a detected beat resets sinceKick.
        if (wrapped && !input.beat && s.sinceKick > 1.6 * input.beatInterval)
            hit(kick);
        if (input.drop) {
            s.flurry = std::max(3.5 * input.beatInterval, 1.2);
            // Storing the current step delays the first stroke of the roll to the next quarter
            // beat.
            s.flurryStep = catStep(s);
            s.meow = 0.9;
            launchNote(kick, true);
            launchNote(small, true);
            s.burst = 10;
        }
        if (s.flurry > 0) {
            s.flurry -= dt;
            const std::int64_t step = catStep(s);
            if (step != s.flurryStep) {
                s.flurryStep = step;
                // The remainder can be negative for a negative step; this folds it to 0 or 1, so
                // it stays usable as a drum index. Successive steps alternate the paws.
                const int parity = static_cast<int>(((step % 2) + 2) % 2);
                const int drum = s.kit.bigLeft ? parity : (parity + 1) % 2;
                hit(drum);
                if (s.burst > 0) {
                    // Each stroke throws two notes while the burst lasts, so the 10 are spent over
                    // five strokes.
                    const int before = s.burst;
                    launchNote(drum, true);
                    --s.burst;
                    if (before >= 2) {
                        launchNote(drum, true);
                        --s.burst;
                    }
                }
            }
        }
    }

    movePaws(dt);
    moveFace(dt);

    const double squashFactor = std::exp(-13 * dt);
    for (double& q : s.squash)
        q *= squashFactor;

    for (Mark& mark : s.marks)
        mark.age += dt;
    std::erase_if(s.marks, [](const Mark& mark) { return mark.age > 0.14; });

    const double vxFactor = std::exp(-1.2 * dt);
    for (Note& note : s.notes) {
        note.vy += 14 * dt;
        note.x += note.vx * dt;
        note.y += note.vy * dt;
        note.vx *= vxFactor;
        // In silence notes age five times as fast, so they soon clear.
        note.life -= dt * (silent ? 5 : 1);
    }
    std::erase_if(s.notes, [](const Note& note) { return note.life <= 0 || note.y < -6; });

    s.meow = std::max(s.meow - dt, 0.0);
}

bool DrummingCatScene::hearTreble(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const auto count = static_cast<int>(std::min<std::size_t>(input.bars.size(), std::numeric_limits<int>::max()));
    const double t = AudioFeatures::mean(input.bars, 12, count);
    const double floor = s.trebleFloor;
    s.sinceTreble += dt;
    s.sinceKick = input.beat ? 0 : s.sinceKick + dt;
    // A treble stroke needs a jump over the last frame and a clear margin over the slow floor,
    // away from the beat and the last kick, and at least 0.12 seconds after the previous one.
    const bool hit = 0.12 < input.groove && input.groove < 0.85 && input.level >= 0.02f && s.sinceKick > 0.1 && dt > 0
                     && t - s.lastTreble > 0.06 && t - floor > 0.1 && s.sinceTreble > 0.12;
    if (hit) {
        // Longer gaps are pauses, not rhythm, and are left out. Others move the estimate by 30
        // percent: from 0.5, a gap of 0.3 gives 0.44.
        if (s.sinceTreble < 1.2)
            s.trebleGap += (s.sinceTreble - s.trebleGap) * 0.3;
        s.sinceTreble = 0;
    }
    // Updated after the test, which needs the previous frame's values. The floor drops at once
    // with the signal but climbs by at most 0.6 per second, so short peaks stand out.
    s.lastTreble = t;
    s.trebleFloor = std::min(floor + 0.6 * dt, t);
    return hit;
}

void DrummingCatScene::settle()
{
    State& s = state_;
    s.notes.clear();
    s.marks.clear();
    s.flurry = 0;
    s.blinkFor = 0;
    s.earFor = 0;
    s.burst = 0;
    s.meow = 0;
    s.paws.fill(Paw{0, 0, 1});
}

void DrummingCatScene::hit(int drum)
{
    State& s = state_;
    // In a calm passage strokes squash the drum less and leave no mark, unless a roll is under
    // way.
    const bool soft = s.calm > 0.5 && s.flurry <= 0;
    const auto i = static_cast<std::size_t>(drum);
    s.paws[i] = Paw{0, 0.06, 0};
    s.squash[i] = soft ? 0.45 : 1;
    if (!soft)
        s.marks.push_back(Mark{drum, 0});
    s.glance = drum == 0 ? -1 : 1;
    s.glanceFor = 0.18;
}

void DrummingCatScene::launchNote(int drum, bool burst)
{
    State& s = state_;
    const double sideSign = drum == 0 ? -1 : 1;
    // The draws are separate statements because evaluation order inside one expression is not
    // fixed. All are taken for both kinds of note, so the random sequence advances equally.
    const double u1 = s.random.unit();
    const double u2 = s.random.unit();
    const double u3 = s.random.unit();
    const double u4 = s.random.unit();
    const double u5 = s.random.unit();
    const double u6 = s.random.unit();
    const int c = s.random.integer(4);
    const double angle = 0.35 + 0.9 * u2;
    const double speed = burst ? 26 + 14 * u3 : 13 + 5 * u3;
    const double spread = burst ? 1 : 0.4;
    Note note;
    note.x = drumX[static_cast<std::size_t>(drum)] + sideSign * (2 + 4 * u1) - 3;
    note.y = 27 - (4 + 3 * u4);
    note.vx = spread * std::cos(angle) * sideSign * speed;
    note.vy = -speed * std::sin(angle);
    note.life = 1.3 + (1.9 - 1.3) * u5;
    note.beamed = u6 < 0.4;
    note.color = c;
    // Dropping the oldest note keeps the list within the capacity reserved in the constructor.
    if (s.notes.size() >= maximumNotes)
        s.notes.erase(s.notes.begin());
    s.notes.push_back(note);
}

void DrummingCatScene::movePaws(double dt)
{
    State& s = state_;
    for (std::size_t i = 0; i < s.paws.size(); ++i) {
        Paw& paw = s.paws[i];
        paw.since += dt;
        if (paw.hold > 0) {
            paw.hold -= dt;
            paw.lift = 0;
            continue;
        }
        double target = 0;
        if (!s.asleep()) {
            double c = 0;
            if (s.flurry > 0) {
                c = 0.35;
            } else if (static_cast<int>(i) == s.kit.kick()) {
                // The kick paw lifts between groove 0.45 and 0.9, so it is up just before the
                // beat.
                c = catSmooth(std::clamp((s.groove - 0.45) / 0.45, 0.0, 1.0));
            } else {
                const double g = std::clamp(s.trebleGap, 0.15, 1.0);
                const double d = paw.since / g;
                // d is the time since the last stroke in units of the expected gap. The paw rises
                // from 0.3 to 0.85, waits until 1.4 in case the stroke is late, then sinks over
                // one more gap.
                c = d < 1.4 ? catSmooth(std::clamp((d - 0.3) / 0.55, 0.0, 1.0)) : std::max(1 - (d - 1.4), 0.0);
            }
            target = s.activity * (0.28 + 0.72 * c) * (1 - 0.7 * s.calm);
        }
        paw.lift += catEase(dt, paw.lift < target ? 20 : 26) * (target - paw.lift);
    }
}

void DrummingCatScene::moveFace(double dt)
{
    State& s = state_;
    s.glanceFor = std::max(s.glanceFor - dt, 0.0);
    if (s.glanceFor == 0)
        s.glance = 0;
    if (s.asleep())
        return;
    if (s.blinkFor > 0) {
        s.blinkFor -= dt;
    } else {
        s.blinkIn -= dt;
        if (s.blinkIn <= 0) {
            s.blinkFor = 0.12;
            s.blinkIn = 2.2 + 2.8 * s.random.unit();
        }
    }
    if (s.earFor > 0) {
        s.earFor -= dt;
    } else {
        s.earIn -= dt;
        if (s.earIn <= 0) {
            s.earFor = 0.24;
            s.earSide = s.random.integer(2);
            s.earIn = 1.8 + 2.7 * s.random.unit();
        }
    }
}

void DrummingCatScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // The palette is rebuilt only on the first frame or when the style changes.
    if (!s.styled || *s.styled != style) {
        s.paints = Paints(style, s.coat, s.kit);
        s.styled = style;
    }
    s.canvas.clear();
    paintBackdrop(s, style);
    if (s.asleep()) {
        paintDrum(s, 0);
        paintDrum(s, 1);
        paintSleeper(s);
        paintZs(s);
    } else {
        // Painted back to front: the head covers the top of the body, and the arms come after the
        // drums so the paws lie on them.
        paintTail(s);
        paintBody(s);
        paintHead(s);
        paintDrum(s, 0);
        paintDrum(s, 1);
        paintArm(s, 0);
        paintArm(s, 1);
        paintMarks(s);
    }
    paintNotes(s);
    s.canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

double DrummingCatScene::glow() const
{
    return 0;
}

namespace drummingcat {

Shift headShift(const CatState& s)
{
    Shift shift;
    // Nods one pixel down for the first 18 percent of a beat, only when the music is loud enough
    // and not calm.
    if (s.activity > 0.5 && s.calm < 0.5 && s.level > 0.3 && s.groove < 0.18)
        shift.y = 1;
    if (s.calm > 0.4) {
        // One sway lasts four beats, and the 0.4 thresholds turn the sine into steps of -1, 0 and
        // 1. Body, head and arms all ask this function, so they lean together.
        const double v = std::sin((s.groove + static_cast<double>(s.beatIndex)) * std::numbers::pi / 2);
        shift.x = v > 0.4 ? 1 : (v < -0.4 ? -1 : 0);
    }
    return shift;
}

} // namespace drummingcat

} // namespace modernui
