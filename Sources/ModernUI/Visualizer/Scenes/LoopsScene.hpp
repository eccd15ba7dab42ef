// The scene of the `loops` choice: a slowly turning X-Y figure drawn from the scope. Each frame the
// 76 samples are plotted against a copy of themselves delayed by a lag found from the waveform's
// autocorrelation, as their sum and difference, so that periodic sound traces closed loops. The
// figure is a filled ribbon, faint where it is oldest, with a dot on its newest point; up to seven
// earlier figures fade behind it, and dark styles add a soft halo on pulses and drops. In silence
// the figure melts into a small circle. The seed picks the turning direction, the start angle and
// drift and the spark colour.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>

#include <cstdint>
#include <vector>

namespace modernui {

class LoopsScene final : public VisualizerScene {
public:
    static constexpr int count = 76;      // scope samples
    static constexpr int points = 121;    // of a figure
    static constexpr int generations = 7; // trail ring slots

    struct State {
        std::vector<double> samples = std::vector<double>(count, 0.0);            // mean removed, then smoothed
        std::vector<double> raw = std::vector<double>(count, 0.0);                // samples before smoothing
        std::vector<double> weights = std::vector<double>(16, 0.0);               // Gaussian, 0...radius used
        std::vector<double> us = std::vector<double>(points, 0.0);                // sums of the lag embedding
        std::vector<double> vs = std::vector<double>(points, 0.0);                // differences
        std::vector<QPointF> trace = std::vector<QPointF>(points);                // figure units
        std::vector<QPointF> trails = std::vector<QPointF>(points * generations); // generation g at 121 g
        int trailHead = 0;                                                        // slot of the newest
        int trailCount = 0;                                                       // generations drawn
        double sinceTrail = 0;                                                    // seconds
        double delay = 12;           // lag in samples from the autocorrelation
        double verav = 0;            // phase that wobbles the lag
        double angle = 0;            // radians
        double spin = 1;             // +1 or -1
        double gainU = 2;            // sum axis
        double gainV = 2;            // difference axis
        double quiet = 1;            // 0 sound ... 1 silence, eased
        double level = 0;            // eased
        double pulse = 0;            // the last input's
        double calm = 0;             // eased breakdown
        double bloom = 0;            // drop flash
        int tint = 0;                // spark colour of the figure, 0...3
        std::vector<QPointF> ribbon; // scratch outline of a ribbon
        std::vector<QPointF> back;   // its second side
    };

    explicit LoopsScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The embedding lag in samples for a found lag and the wobble phase: 2...24.
    static double embeddingLag(double delay, double verav);

    const State& state() const { return state_; }

private:
    int firstZeroLag() const;
    void smooth();
    double sample(double at) const;
    // The gains adapt only while `sounding`, so that they hold from the first silent frame on.
    void updateTrace(double dt, bool sounding);
    // Fills one ribbon through every `step`-th point of `figure`, its tangents taken `reach`
    // points either side, `halfWidth` points wide on each side.
    void drawHalo(DrawContext& context, const SceneStyle& style, QPointF centre, double reach, double alpha);
    void fillRibbon(DrawContext& context, const QPointF* figure, int length, int step, int reach, double halfWidth,
                    QPointF centre, double scale);

    State state_;
};

} // namespace modernui
