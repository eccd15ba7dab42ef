/*
 * Plans a whole burst of particles in advance instead of stepping them frame by frame. setCells()
 * tints one picture per cell, and start() makes a layer for each glint with its birth, direction
 * and speed already drawn at random. Four GlintTrack animations per layer then work out position,
 * opacity, scale and rotation from the elapsed time alone. Cells and position must be set before
 * start(), which copies them into the glints. stop() removes the glints whose birth is still to
 * come and lets the others finish.
 */
#include "ModernUI/Components/Artwork/GlintEmitter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

core::SeededRandom& glintRandom()
{
    // One stream for all emitters with a fixed seed, so a run of the program draws the same
    // sequence each time unless setSeed() replaces it.
    static core::SeededRandom random(0x51A7E5u);
    return random;
}

// value +- range, uniformly.
double glintSpread(double value, double range)
{
    // Maps a draw from 0..1 to -1..1. For a speed of 130 with range 70, a draw of 0.25 gives 130 +
    // 70 * -0.5 = 95.
    return value + range * (2 * glintRandom().unitInterval() - 1);
}

// One glint's flight, t seconds after the emission began; before its birth it is not there.
struct GlintFlight {
    double born = 0;
    double life = 0;
    QPointF origin;
    QPointF speed;
    double startScale = 0;
    double spinRate = 0;
};

// One property of one flight as a formula of time. Each track keeps its own copy of the flight, so
// the four tracks of a glint agree without sharing state.
class GlintTrack final : public Animation {
public:
    enum class Property {
        position,
        opacity,
        scale,
        rotation,
    };

    GlintTrack(GlintFlight flight, Property property)
        : flight_(flight)
        , property_(property)
    {
    }

    // Time counts from the start of the emission, so the wait before the birth is part of the
    // duration.
    double activeDuration() const override { return flight_.born + flight_.life; }

    AnimatedValue value(double elapsed, const AnimatedValue&) const override
    {
        const double t = elapsed - flight_.born;
        const bool alive = t >= 0;
        // Before the birth the age is held at 0: the glint waits at its origin, with opacity 0.
        const double age = std::max(0.0, t);
        switch (property_) {
        case Property::position:
            return QPointF(flight_.origin.x() + flight_.speed.x() * age,
                           flight_.origin.y() + flight_.speed.y() * age
                               + 0.5 * GlintEmitter::yAcceleration * age * age);
        case Property::opacity:
            return alive ? std::clamp(1 + GlintEmitter::alphaSpeed * age, 0.0, 1.0) : 0.0;
        case Property::scale:
            // Stops at 0, as a negative scale would turn the picture over and let it grow again.
            // From 0.5 at -0.35 per second that is reached after about 1.43 s.
            return std::max(0.0, flight_.startScale + GlintEmitter::scaleSpeed * age);
        case Property::rotation:
            return flight_.spinRate * age;
        }
        return 0.0;
    }

private:
    GlintFlight flight_;
    Property property_;
};

// Clear pixels round each tinted glint: a turned picture with a clear edge needs no antialiased
// outline, which the painter then leaves out (cheaper for a few dozen flying glints).
constexpr int glintPadding = 2;

QImage tintedGlint(const QImage& image, const QColor& color)
{
    // The image's colours times the cell's colour, as particle cells tint their contents.
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.fillRect(tinted.rect(), color);
        // Multiply also leaves colour on the clear pixels round the star, so the original alpha
        // cuts the shape out again.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, image);
    }
    QImage padded(tinted.size() + QSize(2 * glintPadding, 2 * glintPadding), QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(glintPadding, glintPadding, tinted);
    return padded;
}

} // namespace

GlintEmitter::GlintEmitter()
    : layer_(StillLayer::make())
{
}

void GlintEmitter::setCells(std::vector<Cell> cells, const std::optional<QImage>& image)
{
    tinted_.clear();
    // Without an image the cells go too, so the loop below never reads an empty optional.
    if (!image || image->isNull())
        cells.clear();
    cells_ = std::move(cells);
    // tinted_ has one picture per cell in the same order; start() uses one index for both.
    for (const Cell& cell : cells_)
        tinted_.push_back(tintedGlint(*image, cell.color));
}

void GlintEmitter::setSeed(std::uint64_t seed)
{
    glintRandom() = core::SeededRandom(seed);
}

std::size_t GlintEmitter::births(double rate, double seconds)
{
    // The comparisons are negated so that NaN is refused as well as zero and negative values.
    if (!(rate > 0) || !(seconds > 0) || !std::isfinite(rate * seconds))
        return 0;
    // A whisker of slack so that 0.28 x 70 = 19.6 is not lost to rounding at a whole number.
    return static_cast<std::size_t>(std::floor(rate * seconds + 1e-9));
}

// Replaces any earlier emission, including glints still in flight.
void GlintEmitter::start(double seconds)
{
    for (const Glint& glint : glints_)
        glint.layer->removeFromSuperlayer();
    glints_.clear();
    released_.assign(cells_.size(), 0);
    begin_ = MediaClock::shared().now();
    birthRate_ = 1;
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        const std::size_t count = births(cells_[c].birthRate, seconds);
        released_[c] = count;
        // Counting from 1 puts the first birth one interval after the start: at 70 per second the
        // first comes at about 0.014 s and the 19th at about 0.271 s.
        for (std::size_t k = 1; k <= count; ++k) {
            GlintFlight flight;
            flight.born = static_cast<double>(k) / cells_[c].birthRate;
            // With the constants in use a life lasts 0.75 to 1.45 s, while full fading takes 1 s,
            // so short-lived glints go before they are quite transparent.
            flight.life = std::max(0.0, glintSpread(lifetime, lifetimeRange));
            flight.origin = position_;
            const double angle = 2 * std::numbers::pi * glintRandom().unitInterval();
            const double speed = glintSpread(velocity, velocityRange);
            flight.speed = QPointF(speed * std::cos(angle), speed * std::sin(angle));
            flight.startScale = std::max(0.0, glintSpread(scale, scaleRange));
            flight.spinRate = glintSpread(spin, spinRange);
            auto glint = StillLayer::make();
            const QImage& image = tinted_[c];
            glint->setBounds(QRectF(0, 0, image.width(), image.height()));
            glint->setPosition(position_);
            glint->setContents(image);
            // The resting opacity is 0, so a glint shows only through its opacity track and not
            // once that has ended.
            glint->setOpacity(0);
            glint->addAnimation("position", GlintTrack(flight, GlintTrack::Property::position));
            glint->addAnimation("opacity", GlintTrack(flight, GlintTrack::Property::opacity));
            glint->addAnimation("transform.scale", GlintTrack(flight, GlintTrack::Property::scale));
            glint->addAnimation("transform.rotation.z", GlintTrack(flight, GlintTrack::Property::rotation));
            layer_->addSublayer(glint);
            glints_.push_back({flight.born, c, std::move(glint)});
        }
    }
}

// Only drops what is still waiting, with a little slack for a birth at this very moment. The
// per-cell counts go down with it, so they keep matching the glints held.
void GlintEmitter::stop()
{
    birthRate_ = 0;
    const double elapsed = MediaClock::shared().now() - begin_;
    std::erase_if(glints_, [&](const Glint& glint) {
        if (glint.born <= elapsed + 1e-9)
            return false;
        glint.layer->removeFromSuperlayer();
        --released_[glint.cell];
        return true;
    });
}

std::size_t GlintEmitter::glintCount() const
{
    // Finished glints still count, because they are held until the next start().
    return glints_.size();
}

} // namespace modernui
