// The scene of the `breakfastBand` choice: a pixel-art band of breakfast characters on a small lit
// stage. An egg drums, a croissant plays keys, a mug plays bass and a quill slice sings; beats
// boom, pluck and flash the lamps, rising treble hits the hi-hat, rising mids play chords, a drop
// makes the band hop and throws crumbs, flakes, coffee and sparkles. Painted into a 46 x 46
// PixelCanvas shown stretched without interpolation.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/BreakfastBandScene_p.hpp"
#include "ModernUI/Visualizer/Scenes/QuillSprite.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace modernui {

class BreakfastBandScene final : public VisualizerScene {
public:
    struct State {
        PixelCanvas canvas{breakfastband::side, breakfastband::side}; // cleared at the start of every draw
        SceneRandom random;
        breakfastband::Look look; // constant
        std::optional<breakfastband::Paints> paints;
        std::vector<QuillSprite> slices;      // the singer standing and squatting
        std::vector<breakfastband::Bit> bits; // oldest first, at most 64
        double activity = 0;
        double pulse = 0;
        double calm = 0;
        double groove = 0;
        std::int64_t beatIndex = 0;
        double tempo = 0.5;
        double mid = 0;
        double midAverage = 0.45;
        float lastTreble = 0;
        float lastMid = 0;
        double sinceHat = 1;
        double sinceChord = 1;
        double jump = 0; // beats of hopping left after a drop
        double flash = 0;
        double boom = 0;
        double hat = 0;
        double crash = 0;
        double pluck = 0;
        double fret = 0.4;
        std::array<double, 2> keyAt{3.5, 9.5};
        std::array<int, 2> keyTarget{3, 10};
        int keyHand = 0;
        double chord = 0;
        std::int64_t chordIndex = 0;
        double mouth = 0;
        double steam = 0;                 // a clock for the steam and the cymbal's shake
        std::array<double, 4> blinkIn{};  // drummer, bassist, keys player, singer
        std::array<double, 4> blinkFor{}; // 0 is eyes open

        // Draws the look, then the four blink delays.
        explicit State(std::uint64_t seed);
    };

    static constexpr std::size_t maximumBits = 64;

    explicit BreakfastBandScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The bounce after a drop at an amplitude: 0 while no jump runs.
    int hop(double amplitude) const;
    // Where the singer's free hand reaches for.
    std::pair<double, double> freeHand(int cx, int bottom) const;

private:
    using Paints = breakfastband::Paints;

    void playChord();
    void shakeCrumbs(int count, double speed);
    void drop();
    void addBit(const breakfastband::Bit& bit);
    void updateBlinks(double dt);
    void updateBits(double dt, bool sounding);

    void paintRoom(const Paints& p);
    void paintStage(const Paints& p);
    void paintBits(const Paints& p);
    void beam(double x0, int y0, double x1, double y1, const RGB& color, double alpha);
    void line(int x0, int y0, int x1, int y1, const RGB& color, double alpha);

    void paintDrums(const Paints& p);
    void paintKeys(const Paints& p);
    void paintBass(const Paints& p);
    void paintSinger(const Paints& p);
    void paintEggFace(const Paints& p, int x, int y);
    void paintCroissantFace(const Paints& p, int x, int y);
    void paintMugFace(const Paints& p, int x, int y);
    void paintPrint(const Paints& p, int x, int y, int lean);
    void paintSingerFace(const Paints& p, int x, int y);
    void paintTopping(const Paints& p, int x, int y);

    State state_;
};

} // namespace modernui
