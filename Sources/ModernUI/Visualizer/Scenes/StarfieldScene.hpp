// The scene of the `starfield` choice: a flight through 130 stars towards a wandering vanishing
// point, the view rolling gently. The speed follows level, bass and pulse; beats brighten the
// stars; fast stars stretch into streaks; a dark style gets a soft glow at the vanishing point.
// Stars are drawn in batches of one colour and opacity, ordered by a key. Main thread only.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace modernui {

class StarfieldScene final : public VisualizerScene {
public:
    static constexpr int starCount = 130;

    struct Star {
        double x = 0; // camera space, before the roll
        double y = 0;
        double z = 1;   // depth: 1 far, towards 0 near
        int tint = -1;  // -1 the ink, 0...3 a spark
        double age = 0; // seconds since it appeared
    };

    struct State {
        std::vector<Star> stars;
        SceneRandom random{0};     // every random choice of the scene
        double speed = 0;          // depth units per second
        double travel = 0;         // distance flown; drives the camera path
        double activity = 0;       // smoothed loudness gate, 0...1
        double flash = 0;          // beat brightening
        std::vector<int> order;    // star indices in drawing order
        std::vector<int> keys;     // per star: the batch key of the last frame, -1 not drawn
        std::vector<QRectF> rects; // scratch: small-star squares of one batch
    };

    // Where the camera looks for a distance flown.
    struct Camera {
        double roll = 0;
        double vx = 0.5; // vanishing point, picture fractions
        double vy = 0.5;
    };
    static Camera camera(double travel);

    // How one star is drawn in a picture of `size` points at flight speed `speed`.
    enum class Shape { square, octagon, streak };
    struct Mark {
        Shape shape = Shape::square;
        QPointF head;
        QPointF tail;
        double size = 0; // the octagon's radius; the square's side is 1.77 times it
        double unit = 0; // points per design unit
    };
    static Mark mark(const Star& star, const Camera& camera, QSizeF size, double speed);
    // The tail's projection factor for a tail depth: fixed beyond 1.6, where it would shrink away.
    static double tailFactor(double tailDepth);

    explicit StarfieldScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    Star spawn(double z, bool settled);

    State state_;
};

} // namespace modernui
