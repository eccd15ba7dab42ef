// The scene of the `rally` choice: a pixel-art paddle-and-ball court locked to the beat. Every
// flight ends on a beat (or, for one extra ball, a half beat); the paddles glide to meet the ball
// after a reaction delay, and after a phrase of returns the receiver misses and the other side
// scores. A drop hurries the ball, adds two extra balls, throws confetti and flashes the court; a
// breakdown slows the rally to half time with a faint trail; silence shrinks it to the centre.
//
// Drawn into a 46 x 46 PixelCanvas stretched over the picture. Main thread only.
#pragma once

#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace modernui {

class RallyScene final : public VisualizerScene {
public:
    static constexpr int side = 46;
    static constexpr std::size_t maxSparks = 40;
    static constexpr int maxArrivals = 32;

    struct Ball {
        std::int64_t id = 0;
        bool main = false;
        int colour = -1; // -1 the main ball, 0 and 1 the extra balls
        double x0 = 0;
        double y0 = 0;
        double t0 = 0;
        double t1 = 0;
        bool toRight = false;
        double lane = 0;
        double u1 = 0; // target on the unfolded vertical axis
        double contact = 0;
        bool miss = false;
        bool out = false;
    };

    struct Paddle {
        double y = 19;
        std::int64_t planID = -1;
        double planT1 = 0;
        double fromY = 0;
        double fromT = 0;
        double toY = 0;
        bool lunge = false;
        double flash = 0;
        double nudge = 0;
    };

    struct Spark {
        double x = 0;
        double y = 0;
        double vx = 0;
        double vy = 0;
        double life = 0;
        int colour = 0;
    };

    struct State {
        PixelCanvas canvas{side, side};
        SceneRandom random{0};
        bool serveRight = false;
        double bounciness = 0;
        std::array<double, 2> reactions{};
        int phrase = 16;
        int sparkBase = 0;
        double lastGroove = 0;
        std::int64_t beatCount = 0;
        double clock = 0;
        bool playing = false;
        double activity = 0;
        double calm = 0;
        bool halfTime = false;
        bool dropLock = false;
        double multiballUntil = -1;
        double treble = 0;
        double pulse = 0;
        std::vector<Ball> balls;
        std::array<Paddle, 2> paddles{};
        std::array<int, 2> scores{};
        std::array<double, 2> scoreFlash{};
        int returns = 0;
        int phraseLength = 16;
        std::int64_t nextID = 0;
        std::vector<Spark> sparks;
        double flash = 0;
        std::optional<SceneStyle> styled;
        std::vector<RGB> vivid{RGB(1, 1, 1)};
    };

    explicit RallyScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The row of an unfolded vertical position: the walls reflect it.
    static double fold(double u);
    static double y(const Ball& ball, double at);

    // Test seams: the returns before the next miss, and the scores.
    void setPhraseLengthForTesting(int length) { state_.phraseLength = length; }
    void setScoresForTesting(int left, int right) { state_.scores = {left, right}; }

private:
    struct Pixel {
        int x = 0;
        int y = 0;
    };

    void startRally(double at);
    void serve(bool towardsRight, double at);
    void drop();
    void arrive(std::size_t index);
    void aim(Ball& ball, bool bank);
    void point(int sideIndex);
    void hit(int sideIndex, double row, int colour);
    void planPaddles(double dt);
    double x(const Ball& ball, double at) const;
    Pixel drawn(const Ball& ball, double at) const;
    double arrival(double x, double target, double lane, double minimum) const;
    void drawBig(std::string_view text, int x, int y, const RGB& colour, double alpha);
    void addSpark(const Spark& spark);

    State state_;
};

} // namespace modernui
