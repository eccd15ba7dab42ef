// The scene of the `heartbeat` choice: a patient monitor. A trace sweeps left to right over a grid
// and writes an ECG complex (P wave, QRS spike, T wave) for every beat of the music, with a little
// treble noise on the baseline; the head erases the previous sweep a short gap ahead of itself and
// older parts of the trace fade. Top right, the beats per minute in large bitmap digits above
// "BPM", with a heart that swells on every beat and leaps on a drop. The seed picks the trace
// colour, dotted or lined grid, the start of the head and the noise.
//
// Trace units: x runs 0...76 left to right, y is the signal height, positive upward.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modernui {

class HeartbeatScene final : public VisualizerScene {
    struct Sample {
        double x = 0;    // trace units
        double y = 0;    // trace units
        double time = 0; // scene time it was written
    };

    struct Beat {
        double start = 0;   // scene time
        double height = 0;  // of the R peak, trace units
        double stretch = 1; // T wave timing, 0.75...1.3
    };

public:
    // The grid rectangles, cached for one width.
    struct Grid {
        QSizeF size;
        std::vector<QRectF> rects;
    };

    struct State {
        SceneRandom random;           // also feeds the trace noise
        int traceColour = 0;          // spark index, 0 or 1
        bool dottedGrid = false;      // dots instead of lines
        double time = 0;              // scene clock, seconds
        double head = 0;              // x of the sweep head
        double speed = 52;            // trace units per second
        double sweepTime = 1.45;      // seconds per sweep
        std::vector<Sample> current;  // the sweep being written, x ascending
        std::vector<Sample> previous; // the last full sweep, x ascending
        std::vector<Beat> beats;      // complexes still being written
        std::vector<double> pWaves;   // start times of P waves still being written
        double jitter = 0;
        double activity = 0; // eased 0...1, sound present
        double treble = 0;   // eased
        double lastGroove = 0;
        double sinceBeat = 10;         // seconds since the last fired beat
        std::optional<double> pending; // seconds until a substitute beat
        double tempo = 0.5;            // the input's beat interval
        double averageTempo = 0.5;     // smoothed
        std::optional<int> bpm;        // shown; none shows "---"
        double heart = 0;              // swell of the heart icon
        double jump = 0;               // lift of the heart icon
        double flash = 0;              // drop flash
        std::optional<Grid> grid;

        explicit State(std::uint64_t seed)
            : random(seed)
        {
        }
    };

    explicit HeartbeatScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The readout's text: the rate, or "---".
    std::string readout() const;
    // The heart outline of a size round a centre, added to a path.
    static void addHeart(ScenePath& path, QPointF centre, double size);

    const State& state() const { return state_; }

private:
    void fire(double height, double at);
    void write(double until, bool sounding);
    double signal(double at) const;
    void drawGrid(DrawContext& context, double u, const SceneStyle& style);
    std::vector<QRectF> gridRects(double u) const;
    void drawTrace(DrawContext& context, double u, const RGB& colour) const;
    void drawHead(DrawContext& context, double u, const RGB& colour, const SceneStyle& style) const;
    void drawReadout(DrawContext& context, double u, const SceneStyle& style) const;

    State state_;
};

} // namespace modernui
