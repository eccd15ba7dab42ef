/*
 * Draws a symbol button in one of two styles: a plain one with a hover wash and a spinning halo,
 * or a prominent disc with a glow and a progress ring. The symbol is a child widget over the
 * layers, so scale, shake and alpha are applied both to the host layer and to the image's layer.
 * State setters keep a flag and update only the part that depends on it, while layoutLayers()
 * places everything for the current size. A left press starts tracking, moves update the pressed
 * look, and the callbacks run only if the release is inside.
 */
#include "ModernUI/Components/Controls/GlyphButton.hpp"

#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

constexpr double glyphPressedScale = 0.88;
constexpr double glyphDisabledAlpha = 0.38;
constexpr double glyphWorkingImageAlpha = 0.55;
constexpr double glyphGlowInset = 4;
constexpr double glyphGlowRadius = 12;
constexpr double glyphGlowHoverRadius = 16;
constexpr double glyphGlowOffset = 5;
constexpr double glyphRingInset = 5;
constexpr double glyphRingWidth = 2.5;
// The "spin" turns the layer; the "breathe" moves the ring's end.
constexpr const char* glyphSpinKey = "transform.rotation.z";
constexpr const char* glyphRingBreatheKey = "strokeEnd";
constexpr const char* glyphShakeKey = "transform.translation.x";

// Scales about the middle of `size`: at 40 x 40 and 0.88 the edges move from 0 and 40 to 2.4 and
// 37.6.
QTransform glyphCentredScale(QSizeF size, double scale)
{
    QTransform transform;
    transform.translate(size.width() / 2, size.height() / 2);
    transform.scale(scale, scale);
    transform.translate(-size.width() / 2, -size.height() / 2);
    return transform;
}

// Moves a number property to `target` at once in the model and, unless Reduce Motion holds a
// property other than opacity still, animates it there from the value on screen.
void glyphAnimateNumber(StillLayer& layer, const char* key, double target, double seconds,
                        void (StillLayer::*setter)(double))
{
    // The value on screen is read before the setter changes the model, so a hover that ends
    // halfway through its fade goes back from there. `key` and `setter` must name the same
    // property, or the animation and the model would part.
    const double now = MediaClock::shared().now();
    const double model = animatedAs<double>(layer.modelValue(key).value_or(AnimatedValue(target)), target);
    const double shown = layer.presented(key, model, now);
    (layer.*setter)(target);
    if (MotionPreference::reduceMotion() && std::string_view(key) != "opacity") {
        // Without an animation the new model value shows at once; fades of opacity are kept under
        // Reduce Motion.
        layer.removeAnimation(key);
        return;
    }
    layer.addAnimation(key, BasicAnimation(shown, target, seconds, Motion::easeOut()));
}

// A whole turn ends at the angle it began with, so the repeats join without a jump. It has no end
// of its own and runs until its key is removed.
BasicAnimation glyphEndlessTurn(double radians, double seconds)
{
    BasicAnimation turn(0.0, radians, seconds);
    turn.repeatCount = std::numeric_limits<double>::infinity();
    return turn;
}

// Insets can use up a small button: the ring's 5 on each side leave nothing of a side of 10, and
// the path is then empty.
ScenePath glyphEllipse(const QRectF& rect)
{
    ScenePath path;
    if (rect.width() > 0 && rect.height() > 0)
        path.addEllipse(rect);
    return path;
}

} // namespace

// Both styles create all the layers but attach only their own, so later code can set any of them
// without a null check. The image view must exist before the three updates at the end, which all
// use it.
GlyphButton::GlyphButton(std::string symbol, double pointSize, QFont::Weight weight, Style style, const QString& label,
                         QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::button, label)
    , style_(style)
    , symbolName_(std::move(symbol))
    , pointSize_(pointSize)
    , weight_(weight)
    , imageView_(nullptr)
    , halo_(StillGradientLayer::make())
    , haloMask_(StillShapeLayer::make())
    , wash_(StillLayer::make())
    , disc_(StillGradientLayer::make())
    , discHighlight_(StillGradientLayer::make())
    , glow_(StillShapeLayer::make())
    , ring_(StillShapeLayer::make())
    , ringTrack_(StillShapeLayer::make())
{
    setMouseTracking(true);
    setToolTip(label);
    if (style_ == Style::plain)
        buildPlainLayers();
    else
        buildProminentLayers();
    imageView_ = new PassiveImageView(this);
    // A disabled button reports the press as not done. Otherwise it runs the callbacks without
    // tracking or the pressed look.
    setAccessiblePress([this] {
        if (!isEnabled())
            return false;
        sendPress();
        return true;
    });
    updateImage(false);
    updateColors();
    layoutLayers();
}

GlyphButton::~GlyphButton() = default;

void GlyphButton::buildPlainLayers()
{
    wash_->setOpacity(0);
    layer().addSublayer(wash_);
    halo_->setType(GradientType::conic);
    halo_->setStartPoint(QPointF(0.5, 0.5));
    halo_->setEndPoint(QPointF(0.5, 0));
    // The invalid colour leaves the circle unfilled, so the mask lets only a ring 2 wide of the
    // conic gradient through.
    haloMask_->setFillColor(QColor());
    haloMask_->setStrokeColor(QColor(255, 255, 255));
    haloMask_->setLineWidth(2);
    halo_->setMask(haloMask_);
    halo_->setOpacity(0);
    layer().addSublayer(halo_);
}

void GlyphButton::buildProminentLayers()
{
    glow_->setFillColor(QColor());
    layer().addSublayer(glow_);
    disc_->setStartPoint(QPointF(0.15, 0));
    disc_->setEndPoint(QPointF(0.85, 1));
    // Clips the highlight, which is a full square, to the round disc.
    disc_->setMasksToBounds(true);
    layer().addSublayer(disc_);
    discHighlight_->setStartPoint(QPointF(0.5, 0));
    discHighlight_->setEndPoint(QPointF(0.5, 0.6));
    discHighlight_->setColors({QColor::fromRgbF(1, 1, 1, 0.42f), QColor::fromRgbF(1, 1, 1, 0)});
    disc_->addSublayer(discHighlight_);
    ringTrack_->setFillColor(QColor());
    ringTrack_->setLineWidth(glyphRingWidth);
    ringTrack_->setHidden(true);
    layer().addSublayer(ringTrack_);
    ring_->setFillColor(QColor());
    ring_->setLineWidth(glyphRingWidth);
    ring_->setLineCap(LineCap::round);
    ring_->setStrokeStart(0);
    // The arc's resting length, 0.28 of the circle; while working, the breathing moves its end
    // between 0.18 and 0.42.
    ring_->setStrokeEnd(0.28);
    ring_->setHidden(true);
    layer().addSublayer(ring_);
    // Room is made for the larger hover radius, so the glow can grow without a change of the
    // widget's size. The shape's inset of 4 reduces the reach, and the offset of 5 moves room from
    // the top to the bottom.
    const int reach = ShadowBlur::spread(glyphGlowHoverRadius);
    const int side = static_cast<int>(std::max(0.0, reach - glyphGlowInset));
    setOverhang(QMargins(side, static_cast<int>(std::max(0.0, side - glyphGlowOffset)), side,
                         static_cast<int>(side + glyphGlowOffset)));
}

void GlyphButton::setSymbol(const std::string& name, bool animated)
{
    if (name == symbolName_)
        return;
    symbolName_ = name;
    updateImage(animated);
}

void GlyphButton::updateImage(bool animated)
{
    // Drawn at least at twice the points, so that the glyph stays sharp when scaled.
    const double scale = std::max(devicePixelRatioF(), 2.0);
    // A name with no image leaves the former glyph on screen, although symbolName_ already holds
    // the new name.
    const auto image = SymbolImages::image(symbolName_, pointSize_, weight_, scale);
    if (!image)
        return;
    imageView_->setImage(*image, true, animated);
}

void GlyphButton::setTone(Tone tone)
{
    tone_ = tone;
    updateColors();
}

void GlyphButton::setOn(bool on)
{
    if (on == isOn_)
        return;
    isOn_ = on;
    updateColors();
    // Reports the on state to accessibility as 1 or 0.
    setAccessibleValue(on ? 1.0 : 0.0);
}

void GlyphButton::setWorking(bool working)
{
    if (working == isWorking_)
        return;
    isWorking_ = working;
    updateSpinner();
}

void GlyphButton::setListening(bool listening)
{
    if (listening == isListening_)
        return;
    isListening_ = listening;
    updateHalo();
}

// Sets the resting colours and glow, and ends in updateColors() because the tint comes from the
// palette too.
void GlyphButton::apply(const ModernPalette& palette)
{
    palette_ = palette;
    const bool dark = palette.isDark;
    if (style_ == Style::plain) {
        wash_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.065f));
        const auto hues = palette.listeningHues();
        // Five colours for the five locations below: the gradient fades in over the first 35
        // percent of the turn and out over the last 5, which gives the halo a long tail and a
        // short head.
        halo_->setColors(
            {hues[0].cgColor(0), hues[0].cgColor(), hues[1].cgColor(), hues[2].cgColor(), hues[2].cgColor(0)});
        halo_->setLocations({0, 0.35, 0.65, 0.95, 1});
    } else {
        disc_->setColors({palette.accent.adjusted(0, 1, 1.08).cgColor(), palette.accentDeep.cgColor()});
        glow_->setShadowColor(palette.accent.cgColor());
        // updateHover() starts from these same two opacities; keep them equal, or the glow would
        // change its strength after the first hover.
        glow_->setShadowOpacity(dark ? 0.55 : 0.45);
        glow_->setShadowRadius(glyphGlowRadius);
        glow_->setShadowOffset(QSizeF(0, glyphGlowOffset));
        ring_->setStrokeColor(palette.onAccent.cgColor(0.95));
        ringTrack_->setStrokeColor(palette.onAccent.cgColor(0.22));
    }
    updateColors();
}

// On, the accent tone and listening each give a plain button the accent colour, whichever comes
// first. Before apply() the system colours for the window's appearance stand in, and white for the
// prominent style.
void GlyphButton::updateColors()
{
    QColor tint;
    if (style_ == Style::prominent) {
        tint = palette_ ? palette_->onAccent.cgColor() : QColor(255, 255, 255);
    } else if (isOn_ || tone_ == Tone::accent || isListening_) {
        tint = palette_ ? palette_->accent.cgColor()
                        : SystemColors::resolve(SystemColor::controlAccent,
                                                AppearanceProvider::shared().effectiveAppearance(window()));
    } else {
        const SystemColor role = tone_ == Tone::secondary ? SystemColor::secondaryLabel : SystemColor::label;
        tint = palette_ ? palette_->cg(role)
                        : SystemColors::resolve(role, AppearanceProvider::shared().effectiveAppearance(window()));
    }
    imageView_->setContentTint(tint);
}

void GlyphButton::updateSpinner()
{
    // The ring is not attached in the plain style, so working changes only the flag there.
    if (style_ != Style::prominent)
        return;
    ring_->setHidden(!isWorking_);
    ringTrack_->setHidden(!isWorking_);
    if (isWorking_) {
        imageAlpha_ = glyphWorkingImageAlpha;
        // Reduce Motion slows the turn from 0.9 to 2.4 seconds instead of stopping it, so the
        // button still shows that work goes on.
        const double turn = MotionPreference::reduceMotion() ? 2.4 : 0.9;
        ring_->addAnimation(glyphSpinKey, glyphEndlessTurn(-2 * std::numbers::pi, turn));
        BasicAnimation breathe(0.18, 0.42, 0.9);
        breathe.autoreverses = true;
        breathe.repeatCount = std::numeric_limits<double>::infinity();
        ring_->addAnimation(glyphRingBreatheKey, breathe);
    } else {
        imageAlpha_ = 1;
        // The animations have no end, so hiding the ring is not enough: left in place they would
        // keep running unseen.
        ring_->removeAllAnimations();
    }
    applyImageAlpha();
}

void GlyphButton::updateHalo()
{
    updateColors();
    // Clears the former spin and pulse in both directions, so that starting again does not stack
    // effects and stopping leaves only the fade-out.
    halo_->removeAnimation(glyphSpinKey);
    imageView_->removeAllSymbolEffects();
    // The halo fades under Reduce Motion as well; only the spin and the pulse below are left out.
    glyphAnimateNumber(*halo_, "opacity", isListening_ ? 1.0 : 0.0, isListening_ ? 0.25 : 0.4, &StillLayer::setOpacity);
    if (isListening_ && !MotionPreference::reduceMotion()) {
        halo_->addAnimation(glyphSpinKey, glyphEndlessTurn(2 * std::numbers::pi, 1.1));
        imageView_->addPulse();
    }
}

void GlyphButton::bounce()
{
    imageView_->bounce();
}

void GlyphButton::shake()
{
    if (MotionPreference::reduceMotion())
        return;
    KeyframeAnimation shake;
    // Begins and ends at 0, so the model needs no change and nothing jumps at either end; the
    // swings shrink from 4 to 1.5.
    const std::array<double, 7> offsets{0, -4, 4, -3, 3, -1.5, 0};
    shake.setKeyframes(offsets);
    shake.duration = 0.45;
    shake.curve = Motion::easeOut();
    layer().addAnimation(glyphShakeKey, shake);
    // The image is a separate widget and would stand still while the disc or halo shook around it.
    imageView_->layer().addAnimation(glyphShakeKey, shake);
}

void GlyphButton::setAlpha(double alpha)
{
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
    layer().setOpacity(alpha_);
    applyImageAlpha();
    setAttribute(Qt::WA_TransparentForMouseEvents, alpha_ <= 0.01);
}

void GlyphButton::applyImageAlpha()
{
    // Two dimmings meet here: a disabled button that is working shows its glyph at 0.38 * 0.55,
    // about 0.21. Setting either one alone would lose the other.
    imageView_->layer().setOpacity(alpha_ * imageAlpha_);
}

QSize GlyphButton::sizeHint() const
{
    // A square of twice the symbol's points, rounded up: 13.5 points give 27.
    const int side = static_cast<int>(std::ceil(pointSize_ * 2));
    return QSize(side, side);
}

void GlyphButton::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutLayers();
}

void GlyphButton::changeEvent(QEvent* event)
{
    LayerHost::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Replaces any alpha set through setAlpha() before the change.
    setAlpha(isEnabled() ? 1.0 : glyphDisabledAlpha);
    if (!isEnabled()) {
        // A disabled widget gets no mouse release, so the press is dropped here. A tracking_ left
        // true would make mousePressEvent() refuse later presses.
        if (tracking_) {
            tracking_ = false;
            setPressed(false);
        }
        if (style_ == Style::plain) {
            // updateHover() does nothing while disabled, so a wash left by the hover has to be
            // cleared here, together with its running fade.
            wash_->removeAllAnimations();
            wash_->setOpacity(0);
        }
    }
}

void GlyphButton::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    setHovering(inside(event->position()));
}

void GlyphButton::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    setHovering(false);
}

void GlyphButton::mousePressEvent(QMouseEvent* event)
{
    // The overhang does not count as the button, and a second press while one is tracked is
    // ignored.
    if (event->button() != Qt::LeftButton || !isEnabled() || tracking_ || !inside(event->position())) {
        event->ignore();
        return;
    }
    tracking_ = true;
    lastInside_ = true;
    setPressed(true);
}

void GlyphButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!tracking_) {
        // The hover follows the pointer only outside a press; while tracking, moves change the
        // pressed look instead.
        setHovering(inside(event->position()));
        event->ignore();
        return;
    }
    lastInside_ = inside(event->position());
    // Dragging out lets the button up and dragging back presses it again; setPressed() ignores
    // repeats, so a move within the same side starts no new spring.
    setPressed(lastInside_);
}

void GlyphButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!tracking_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Tracking and the pressed look are ended before the callbacks, since these may delete the
    // button; nothing is touched after sendPress().
    tracking_ = false;
    lastInside_ = inside(event->position());
    setPressed(false);
    if (lastInside_)
        sendPress();
}

bool GlyphButton::inside(QPointF widgetPoint) const
{
    return QRectF(contentRect()).contains(widgetPoint);
}

void GlyphButton::sendPress()
{
    // Guards the step between the two callbacks: when onPress deletes the button, `action` is gone
    // with it.
    QPointer<GlyphButton> self(this);
    if (onPress)
        onPress();
    if (self && action)
        action();
}

void GlyphButton::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    updateHover();
}

void GlyphButton::updateHover()
{
    if (!isEnabled())
        return;
    if (style_ == Style::plain) {
        // The wash comes in faster than it goes, 0.12 against 0.25 seconds.
        glyphAnimateNumber(*wash_, "opacity", hovering_ ? 1.0 : 0.0, hovering_ ? 0.12 : 0.25, &StillLayer::setOpacity);
        return;
    }
    // Hovering adds 0.15 to the resting shadow: 0.55 becomes 0.7 on a dark palette and 0.45
    // becomes 0.6 on a light one.
    const double base = palette_ && palette_->isDark ? 0.55 : 0.45;
    glyphAnimateNumber(*glow_, "shadowRadius", hovering_ ? glyphGlowHoverRadius : glyphGlowRadius, 0.25,
                       &StillLayer::setShadowRadius);
    glyphAnimateNumber(*glow_, "shadowOpacity", base + (hovering_ ? 0.15 : 0.0), 0.25, &StillLayer::setShadowOpacity);
}

void GlyphButton::setPressed(bool pressed)
{
    if (pressed == pressing_)
        return;
    pressing_ = pressed;
    const QSizeF size = QSizeF(contentRect().size());
    const QTransform target = glyphCentredScale(size, pressed ? glyphPressedScale : 1.0);
    // The press uses a stiffer spring than the release.
    const Spring spring = pressed ? Spring{1, 600, 22} : Spring{1, 320, 13};
    const double now = MediaClock::shared().now();
    // The disc and the glyph are drawn by different widgets; the same target, spring and moment
    // keep them together. Each starts from its own transform on screen, so a quick press and
    // release does not jump.
    for (StillLayer* view : {&layer(), &imageView_->layer()}) {
        const QTransform shown = view->presented("sublayerTransform", view->sublayerTransform(), now);
        view->setSublayerTransform(target);
        if (MotionPreference::reduceMotion())
            view->removeAnimation("sublayerTransform");
        else
            view->addAnimation("sublayerTransform", SpringAnimation(shown, target, spring));
    }
    if (style_ != Style::plain)
        return;
    // Without a palette the wash has no colour and a plain press shows only the scale.
    if (!palette_)
        wash_->setBackgroundColor(QColor());
    else if (palette_->isDark)
        wash_->setBackgroundColor(QColor::fromRgbF(1, 1, 1, pressed ? 0.17f : 0.1f));
    else
        wash_->setBackgroundColor(QColor::fromRgbF(0, 0, 0, pressed ? 0.12f : 0.065f));
    if (pressed) {
        // A hover fade may still be running and would hide the full opacity set next, so it is
        // removed first.
        wash_->removeAnimation("opacity");
        wash_->setOpacity(1);
    }
}

void GlyphButton::layoutLayers()
{
    const QRect frame = contentRect();
    imageView_->setGeometry(frame);
    const double width = frame.width();
    const double height = frame.height();
    const double side = std::min(width, height);
    // Round parts live in the largest centred square: a frame of 40 x 30 gives a side of 30 at (5,
    // 0). `unit` is that square in the space of a layer placed on it.
    const QRectF square((width - side) / 2, (height - side) / 2, side, side);
    const QRectF unit(0, 0, side, side);
    wash_->setFrame(square);
    wash_->setCornerRadius(side / 2);
    halo_->setBounds(unit);
    halo_->setPosition(square.center());
    haloMask_->setFrame(unit);
    // Half the line width of 2 is taken off, so the stroke stays within the square: at a side of
    // 30 the radius is 14 and the stroke covers 13 to 15.
    haloMask_->setPath(glyphEllipse(unit.adjusted(1, 1, -1, -1)));
    disc_->setFrame(square);
    disc_->setCornerRadius(side / 2);
    discHighlight_->setFrame(unit);
    const ScenePath glowPath =
        glyphEllipse(square.adjusted(glyphGlowInset, glyphGlowInset, -glyphGlowInset, -glyphGlowInset));
    // The glow has an empty frame at the origin, so its path is given in the host's space, from
    // `square`. The ring's frame is the square itself, so its path starts from `unit`.
    glow_->setFrame(QRectF());
    glow_->setPath(glowPath);
    glow_->setShadowPath(glowPath);
    const ScenePath ringPath =
        glyphEllipse(unit.adjusted(glyphRingInset, glyphRingInset, -glyphRingInset, -glyphRingInset));
    ring_->setFrame(square);
    ring_->setPath(ringPath);
    ringTrack_->setFrame(square);
    ringTrack_->setPath(ringPath);
    // A resize during a press must keep the pressed scale, centred on the new size. The whole
    // frame is used here because it shares its centre with the square.
    const QTransform scale = glyphCentredScale(QSizeF(width, height), pressing_ ? glyphPressedScale : 1.0);
    layer().setSublayerTransform(scale);
    imageView_->layer().setSublayerTransform(scale);
}

} // namespace modernui
