/*
 * Draws a glowing ring round a given rectangle and turns a conic gradient behind a ring-shaped
 * mask, so a bright arc seems to run along it. layoutRing() derives the geometry from the artwork
 * rectangle and corner radius, while apply() sets the colours. startListening() fades the ring in
 * and starts the spin; stop() fades it out and removes the spin later. isListening_ guards both
 * against repeated calls and tells the delayed removal whether listening has begun again.
 */
#include "ModernUI/Components/Views/SonarView.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

constexpr double sonarLine = 1.5;
constexpr double sonarGlowRadius = 3.5;

} // namespace

SonarView::SonarView(QWidget* parent)
    : LayerHost(parent)
    , glowHost_(StillLayer::make())
    , track_(StillShapeLayer::make())
    , edge_(StillLayer::make())
    , edgeMask_(StillShapeLayer::make())
    , comet_(StillGradientLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    glowHost_->setShadowOffset(QSizeF(0, 0));
    glowHost_->setShadowRadius(sonarGlowRadius);
    glowHost_->setShadowOpacity(0.75);
    glowHost_->setOpacity(0);
    track_->setFillColor(QColor());
    track_->setLineWidth(sonarLine);
    edgeMask_->setFillColor(QColor());
    edgeMask_->setStrokeColor(QColor::fromRgbF(1, 1, 1, 1));
    edgeMask_->setLineWidth(sonarLine);
    // The mask sits on edge_, the parent of the comet, so it stays still while the comet rotates
    // beneath it.
    edge_->setMask(edgeMask_);
    comet_->setType(GradientType::conic);
    comet_->setStartPoint(QPointF(0.5, 0.5));
    comet_->setEndPoint(QPointF(0.5, 0));
    edge_->addSublayer(comet_);
    // Track and comet are both children of glowHost_, so its single opacity fades the whole ring.
    glowHost_->addSublayer(track_);
    glowHost_->addSublayer(edge_);
    layer().addSublayer(glowHost_);
}

void SonarView::setArtworkRect(const QRectF& rect)
{
    artworkRect_ = rect;
    layoutRing();
}

void SonarView::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    layoutRing();
}

void SonarView::apply(const ModernPalette& palette)
{
    palette_ = palette;
    // The head of the comet is a paler form of the third hue, with 35 % of its saturation and
    // slightly more brightness.
    const auto hues = palette.listeningHues();
    const RGB::HSB last = hues[2].hsb();
    const RGB pale = RGB::fromHSB(last.hue, last.saturation * 0.35, last.brightness * 1.1);
    // Locations grow the way the comet turns (clockwise), so the bright head leads.
    comet_->setColors({hues[0].cgColor(0), hues[0].cgColor(0.45), hues[0].cgColor(1), hues[1].cgColor(1),
                       hues[2].cgColor(1), pale.cgColor(1), pale.cgColor(0)});
    comet_->setLocations({0, 0.2, 0.45, 0.66, 0.85, 0.97, 1});
    track_->setStrokeColor(hues[1].cgColor(palette.isDark ? 0.22 : 0.18));
    glowHost_->setShadowColor(hues[1].cgColor(1));
}

void SonarView::layoutRing()
{
    // Until an artwork rectangle with a width is set, the layers keep their frames.
    if (!(artworkRect_.width() > 0))
        return;
    // An artwork of 100 by 100 gives a frame of 103 by 103. The path lies 0.75 inside it, so the
    // 1.5 wide stroke runs from the artwork's edge outwards.
    const QRectF g = artworkRect_.adjusted(-sonarLine, -sonarLine, sonarLine, sonarLine);
    glowHost_->setFrame(g);
    const QRectF bounds(QPointF(0, 0), g.size());
    edge_->setFrame(bounds);
    edgeMask_->setFrame(bounds);
    track_->setFrame(bounds);
    const QRectF f = bounds.adjusted(0.75, 0.75, -0.75, -0.75);
    // The path is 0.75 outside the artwork, so a corner radius of 16 becomes 16.75 to stay
    // parallel. Half the shorter side is the upper limit.
    const double r = std::max(0.0, std::min({f.width() / 2, f.height() / 2, cornerRadius_ + 0.75}));
    ScenePath ring;
    ring.addRoundedRect(f, r, r);
    edgeMask_->setPath(ring);
    track_->setPath(std::move(ring));
    // A square that covers the ring at any angle.
    const double side = 1.5 * std::max(g.width(), g.height());
    // The farthest corner of a square ring lies about 0.71 of its side from the centre; half of
    // this square is 0.75, so no turn uncovers it.
    comet_->setBounds(QRectF(0, 0, side, side));
    comet_->setPosition(bounds.center());
}

void SonarView::fadeGlow(double to, double seconds)
{
    const double now = MediaClock::shared().now();
    // Starting from the opacity on screen lets a start during a fade-out, or a stop during a
    // fade-in, continue without a jump.
    const double from = glowHost_->presented<double>("opacity", glowHost_->opacity(), now);
    glowHost_->setOpacity(to);
    glowHost_->addAnimation("opacity",
                            BasicAnimation(AnimatedValue(from), AnimatedValue(to), seconds, Motion::easeOut()));
}

void SonarView::startListening()
{
    if (isListening_)
        return;
    isListening_ = true;
    layoutRing();
    // The flare (stored under the property it moves).
    glowHost_->removeAnimation("shadowRadius");
    // A flare from an earlier stop may still be running, so the glow returns to its normal radius.
    glowHost_->setShadowRadius(sonarGlowRadius);
    fadeGlow(1, 0.35);
    // Under Reduce Motion the ring still fades in, but the comet stands still.
    if (MotionPreference::reduceMotion())
        return;
    // The spin.
    BasicAnimation spin(AnimatedValue(0.0), AnimatedValue(2 * std::numbers::pi), 1.8);
    spin.repeatCount = std::numeric_limits<double>::infinity();
    comet_->addAnimation("transform.rotation.z", std::move(spin));
}

void SonarView::stop(bool found)
{
    if (!isListening_)
        return;
    isListening_ = false;
    if (found && !MotionPreference::reduceMotion()) {
        // The flare of the glow. The track's white flash is left out: layers present no colour.
        KeyframeAnimation flare;
        // The radius grows from 3.5 to 10 at 0.24 s and shrinks to 2.5 at 0.8 s, just as the fade
        // for a found song ends.
        flare.setKeyframes(std::vector<double>{sonarGlowRadius, 10, 2.5});
        flare.keyTimes = {0, 0.3, 1};
        flare.duration = 0.8;
        glowHost_->addAnimation("shadowRadius", std::move(flare));
    }
    fadeGlow(0, found ? 0.8 : 0.4);
    // The comet keeps turning while the ring fades.
    spinRemoval_.schedule(this, 0.85, [this] {
        // The 0.85 s wait outlasts the longer fade of 0.8 s. Listening may have started again
        // meanwhile, and then the spin must stay.
        if (!isListening_)
            comet_->removeAnimation("transform.rotation.z");
    });
}

void SonarView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutRing();
}

} // namespace modernui
