// The scene of the `nuclide` choice: a glowing nucleus, a ring of light round the centre that
// wobbles with the waveform, in a field that swirls round an eye and streams outward. Kicks split
// the nucleus into particles that curl away leaving dotted trails, a drop throws a crystal of
// spokes and stars and reverses the swirl, treble spits sparks. The feedback picture carries,
// turns and fades every trail. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace modernui {

class NuclideScene final : public VisualizerScene {
public:
    struct Particle {
        float x = 0; // field units
        float y = 0;
        float vx = 0; // field units per unit of step amount
        float vy = 0;
        float curl = 0; // turn of the velocity, radians per unit of amount
        float drag = 1; // velocity kept per unit of amount
        float strength = 1;
        float radius = 1; // trail dot radius, canvas pixels
        float life = 1;   // units of amount
        float age = 0;
    };
    struct CanvasSize {
        int width;
        int height;
        bool operator==(const CanvasSize&) const = default;
    };

    // Particles at most; a new one beyond it pushes out the oldest.
    static constexpr std::size_t particleLimit = 90;

    struct State {
        FlowCanvas canvas{1, 92, 92};
        FlowClock clock;
        SceneRandom random{0};
        std::uint64_t seed = 0; // for the opening picture
        float eye = 0.15f;      // radius of the field's eye
        float twist = 1;        // swirl strength
        float direction = 1;    // swirl sense, +1 or -1
        FlowField field;        // the current field, which also carries the particles
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0;
        double level = 0;
        double pulse = 0;
        double calm = 0;
        double bass = 0;
        double treble = 0;
        bool kicked = false;
        bool dropped = false;
        std::vector<Particle> particles;     // oldest first
        float sparkle = 0;                   // treble sparks owed, 0...1
        float spin = 0;                      // angle of the nucleus ring
        int beats = 0;                       // the input's beat count at the last beat
        bool played = false;                 // a step with sound has run
        std::optional<CanvasSize> developed; // canvas size of the opening picture
        bool rested = false;                 // the resting ring is painted for this silence
        std::vector<FlowPoint> points;       // the nucleus ring (room for 76)
    };

    explicit NuclideScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // Inward inside the eye, outward beyond it, with a swirl of sense `direction`.
    static FlowField field(float direction, float eye, float twist);
    // The seed the opening picture's draws come from: the scene's seed XOR "nuclide".
    static constexpr std::uint64_t developSalt = 0x6E75636C696465ull;

private:
    void canvasStep(const VisualizerInput& input, double e);
    void kickSplit();
    void finish();
    // No scope (an empty span) draws a circle.
    void core(std::span<const float> scope, float strength);
    void fly(float amount, float turn, bool carried);
    void crystals();
    void split(int count, float radius, float energy, float strength);
    void spark();
    void develop();
    // Spots of `radius` pixels from a (exclusive) to b, about 0.35 radius apart.
    void beads(FlowPoint a, FlowPoint b, float radius, float light);
    void addParticle(const Particle& particle);
    float widthScale() const; // canvas width / 92

    State state_;
};

} // namespace modernui
