// The scene of the `fireworks` choice: rockets rise on the kicks, timed to burst on a coming
// beat, into a few dozen particles with drag, gravity, fading trails and late twinkle over a
// starry sky. A bass lull that ends fires a three-rocket finale; quiet passages turn rockets
// into slow glowing embers. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class FireworksScene final : public VisualizerScene {
public:
    // Positions are fractions of the area (y down); colour 0...3 picks a spark, -1 is hot white.
    struct Particle {
        double x = 0, y = 0, vx = 0, vy = 0;
        double lagX = 0, lagY = 0; // tail end of the streak
        double age = 0, life = 0;
        int colour = 0;
        double size = 0, drag = 0, gravity = 0;
        double trail = 0; // tail time constant; 0 means no tail
        double twinkle = 1;
        bool ember = false;
    };
    struct Rocket {
        double x = 0, y = 0, vx = 0, vy = 0, gravity = 0;
        double lagX = 0, lagY = 0;
        double age = 0, flight = 0;
        int colour = 0;
        bool big = false;
        double shed = 0; // time carried toward the next trail spark
    };
    struct Flash {
        double x = 0, y = 0;
        int colour = 0;
        double size = 0, age = 0;
    };
    struct SkyStar {
        double x = 0, y = 0, size = 0, bright = 0, phase = 0;
        bool sparkle = false;
    };
    struct Sprite {
        QPointF head;
        QPointF tail;
        double radius = 0;
        int key = 0; // 8 x colour class + brightness level
        bool square = false;
    };
    struct Cluster {
        double x = 0, y = 0;
    };

    struct State {
        std::vector<Particle> particles; // at most 300
        std::vector<Rocket> rockets;
        std::vector<Flash> flashes; // at most 3
        std::vector<SkyStar> sky;
        std::vector<Cluster> clusters;
        SceneRandom random{0};
        double activity = 0;
        double treble = 0;
        double lastGroove = 0;
        std::int64_t beatCount = 0;
        double sinceKick = 10;
        double sinceLaunch = 10;
        double lastSide = 0.5;
        int nextColour = 0;
        std::array<double, 5> floorBins{};
        double floorBin = 1;
        double floorClock = 0;
        int floorIndex = 0;
        double heldFloor = 0;
        double lull = 0;
        double finale = 0;
        // Drawing buffers, reused.
        std::vector<Sprite> sprites;
        std::vector<Sprite> sorted;
        std::vector<int> counts;
        std::vector<QRectF> rects;
    };

    static constexpr std::size_t maxParticles = 300;

    explicit FireworksScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    void trackFloor(double bass, double dt);
    void launch(double untilBeat, double beat, bool big, double bass, std::optional<double> at);
    void updateRockets(double dt, bool calm, double bass);
    void burst(const Rocket& rocket, double bass);
    void makeRoom(int count);
    void updateParticles(double dt, bool calm);
    void addEmber(std::optional<Cluster> at, bool settled);

    State state_;
    std::vector<double> scratchKeys_; // makeRoom's keys, reserved once
};

} // namespace modernui
