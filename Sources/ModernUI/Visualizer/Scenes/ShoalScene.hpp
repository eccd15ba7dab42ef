// The scene of the `shoal` choice: an underwater view of 200 fish circling a ring in a small 3-D
// world seen by a fixed camera, with rocks on the floor, slanting light shafts and drifting motes.
// Beats send waves round the ring that push the fish out and make them glint; a drop sends a
// stream of fish past the camera and back; silence freezes the picture. The picture is shaded in
// software: a cached background plus soft blots for motes and fish, composed into pixel words.
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class ShoalScene final : public VisualizerScene {
public:
    // World space: x right, y up, z away from the viewer.
    struct Point3 {
        double x = 0;
        double y = 0;
        double z = 0;
    };

    struct Fish {
        double angle = 0;  // place round the ring, radians
        double radial = 0; // fixed offset from the ring radius
        double lift = 0;   // fixed height offset
        double length = 0;
        int tone = 0; // 0, 1 or 2
        double shade = 0;
        double weave = 0;
        double weaveRate = 0;
        double pace = 0;
        double flash = 0;
        double flashRate = 0;
        double tumble = 0;
        double jolt = 0; // -1...1
        Point3 spread;   // scatter direction while streaming
        Point3 position;
        Point3 velocity;
        Point3 swim{1, 0, 0};
        Point3 heading{1, 0, 0};
        double blend = 0; // how much it follows the stream path
        double roll = 0;
        double waiting = -1; // angle still to travel before it leaves; -1 when not waiting
        double along = -1;   // progress along the stream, 0...1; -1 when not streaming
        Point3 start;
        double glint = 0;
        double presence = 1;
    };

    struct Mote {
        double x = 0;
        double y = 0;
        double vx = 0;
        double vy = 0;
        double size = 0;
        double soft = 0;
        double bright = 0;
        double phase = 0;
    };

    struct Shaft {
        double slope = 0;
        double width = 0;
        double strength = 0;
        double sway = 0;
        double rate = 0;
        double phase = 0;
    };

    struct Rock {
        double x = 0;
        double y = 0;
        double rx = 0;
        double ry = 0;
        double light = 0;
    };

    struct Wave {
        double front = 0; // angle of the front, radians
        double strength = 0;
        double age = 0;
    };

    struct Paints {
        SceneStyle style;
        bool isLight = false;
        RGB top;
        RGB sea;
        RGB low;
        RGB deep;
        RGB cone;
        RGB ray;
        RGB rockLight;
        std::array<float, 9> tones{}; // r, g, b of tone 0, 1, 2
        std::array<float, 3> glint{};
        std::array<float, 3> plankton{};
    };

    struct Still {
        QImage image;
        SceneStyle style;
        int cols = 0;
        int rows = 0;
    };

    struct Size {
        int cols = 0;
        int rows = 0;
    };

    struct State {
        std::vector<Fish> fish;
        std::vector<Mote> motes;
        std::vector<Shaft> shafts;
        std::vector<Rock> rocks; // left to right
        std::array<double, 3> shapePhase{};
        std::vector<Wave> waves;
        SceneRandom random;
        std::vector<double> crowd;
        std::vector<double> crowdScratch;
        double activity = 0;
        double level = 0;
        double treble = 0;
        double bass = 0;
        double tight = 0;
        double clock = 0;
        double sway = 0;
        double sinceDrop = 10;
        double hold = 1;
        bool resting = false;
        bool moved = true;
        std::optional<Paints> paints;
        std::vector<float> water; // 3 floats a pixel
        Size waterSize;
        std::vector<float> light; // 4 floats a pixel: red, green, blue, cover
        std::vector<float> rays;  // 512 bins of shaft light
        std::vector<std::uint32_t> pixels;
        std::optional<Still> still;
    };

    static constexpr Point3 eye{0, 1.1977323931353059, -3.182049200504978};
    static constexpr Point3 forward{0, -0.35227423327508994, 0.9358968236779348};
    static constexpr Point3 up{0, 0.9358968236779348, 0.35227423327508994};

    explicit ShoalScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style);
    static int bin(double angle, int n);
    static Point3 streamPoint(double t, const Point3& from, const Point3& to);

private:
    void step(double dt, double speed);
    void countCrowd();
    void drop();
    void endStream();
    void buildWater(int cols, int rows);
    void fillRays();
    void layMotes(int cols, int rows, double unit);
    void layFish(int cols, int rows, double unit);
    void compose(int cols, int rows);

    State state_;
};

} // namespace modernui
