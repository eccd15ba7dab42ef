// The scene of the `cells` choice: a game of life on a wrapped 23 x 23 grid of rounded squares
// that steps one generation a beat. Cells carry one of four hues, newborns take their parents'
// hue and the dying leave an afterglow. Beats plant shapes under the strongest bars, a drop fires
// a ring of gliders outward, and a stalled or thin pattern gets a long-lived seed. Main thread
// only, like every scene.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace modernui {

class CellsScene final : public VisualizerScene {
public:
    static constexpr int side = 23;
    static constexpr int cellCount = side * side;

    // Cells row by row: index = y x 23 + x, row 0 at the top.
    struct State {
        std::array<std::uint8_t, cellCount> alive{};
        std::array<std::uint8_t, cellCount> hue{};       // 0...3; a dead cell keeps its last hue
        std::array<std::uint8_t, cellCount> age{};       // generations lived, up to 200; 0 a newborn
        std::array<float, cellCount> afterglow{};        // of a dead cell, 0...1
        std::array<std::uint8_t, cellCount> nextAlive{}; // scratch
        std::array<std::uint8_t, cellCount> nextHue{};   // scratch
        std::array<int, cellCount * 8> neighbours{};     // eight per cell, wrapped
        SceneRandom random{0};
        int hueBase = 0; // 0...3, added to a hue when picking its spark
        double activity = 0;
        double calm = 0;
        bool halfTime = false;
        bool dropLock = false; // holds half time off until the breakdown falls below 0.25
        double lastGroove = 0;
        std::int64_t beatIndex = 0; // groove beats counted
        double sinceStep = 10;      // seconds since the last generation
        double flash = 0;
        std::array<float, 19> usual{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                                    0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
        double level = 0;
        int population = 0;
        std::vector<std::uint64_t> history; // hashes of the last four generations at most, oldest first
        int stuck = 0;
        int quiet = 0; // groove beats left without on-beat planting
    };

    explicit CellsScene(std::uint64_t seed);
    // Carries on from a given state (tests and restored pictures); the neighbour table is rebuilt.
    explicit CellsScene(const State& state);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    using Cells = std::vector<std::pair<int, int>>;

    void buildNeighbours();
    void layOutStillLifes();
    void set(int x, int y, std::uint8_t hue);
    void step();
    void drop();
    void plantFromSpectrum(const VisualizerInput& input, int most);
    std::uint8_t parentsHue(int first) const;
    const Cells& pickShape();

    State state_;
};

} // namespace modernui
