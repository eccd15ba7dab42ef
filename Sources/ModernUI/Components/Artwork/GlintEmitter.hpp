// The found-song banner's burst: a small particle system. Each cell is one colour of star glint
// with its own birth rate; births accumulate per cell over the emission (the k-th birth of a cell
// comes k / rate seconds in), so an emission of 0.28 s at 70, 55, 55 and 40 per second releases
// 19, 15, 15 and 11 glints. Every glint is a StillLayer showing the tinted glint image, flying out
// from the emitter's position in a random direction (core::SeededRandom) under the shared
// lifetime, velocity, scale, spin and acceleration, fading as it goes. Its motion is a function of
// media time, so the layer tree presents it like any other animation.
// Thread: main thread only.
#pragma once

#include "Core/SeededRandom.hpp"

#include <QColor>
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class StillLayer;

class GlintEmitter {
public:
    struct Cell {
        QColor color;
        double birthRate = 0; // per second
    };

    // Shared by every cell.
    static constexpr double lifetime = 1.1;
    static constexpr double lifetimeRange = 0.35;
    static constexpr double velocity = 130;
    static constexpr double velocityRange = 70;
    static constexpr double scale = 0.5;
    static constexpr double scaleRange = 0.3;
    static constexpr double scaleSpeed = -0.35;
    static constexpr double alphaSpeed = -1.0;
    static constexpr double spin = 2.5;
    static constexpr double spinRange = 4;
    static constexpr double yAcceleration = 50; // points per second squared, downwards

    GlintEmitter();

    // The layer the glints live in; the owner places it in its tree.
    const std::shared_ptr<StillLayer>& layer() const { return layer_; }

    // No cells, or no image: nothing is released.
    void setCells(std::vector<Cell> cells, const std::optional<QImage>& image);
    const std::vector<Cell>& cells() const { return cells_; }
    void setPosition(QPointF position) { position_ = position; }
    QPointF position() const { return position_; }

    // Where the directions come from; the views share one stream unless a test fixes the seed.
    static void setSeed(std::uint64_t seed);

    // Starts a fresh emission at the current media time that lasts `seconds` unless stopped first;
    // the glints of an earlier emission go.
    void start(double seconds);
    // Ends the emission now: glints not yet born are dropped.
    void stop();
    double birthRate() const { return birthRate_; }
    // Glints of the current emission, and how many each cell released.
    std::size_t glintCount() const;
    const std::vector<std::size_t>& releasedPerCell() const { return released_; }

    // Births of a cell over an emission of `seconds`.
    static std::size_t births(double rate, double seconds);

private:
    struct Glint {
        double born = 0; // seconds after the start
        std::size_t cell = 0;
        std::shared_ptr<StillLayer> layer;
    };

    std::shared_ptr<StillLayer> layer_;
    std::vector<Cell> cells_;
    std::vector<QImage> tinted_;
    std::vector<Glint> glints_;
    std::vector<std::size_t> released_;
    QPointF position_;
    double birthRate_ = 0;
    double begin_ = 0;
};

} // namespace modernui
