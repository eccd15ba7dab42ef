/*
 * Draws an on/off switch from a track layer and a knob layer. State changes go through setState,
 * which stores the value, has refresh recolour the track and move the knob, and then updates the
 * accessible value. toggle also calls the owner's handler; setOn does not. Resizing or applying a
 * palette runs refresh without animation, so the knob is placed at once.
 */
#include "ModernUI/Components/Controls/ModernSwitch.hpp"

#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QMouseEvent>

namespace modernui {

namespace {

constexpr int switchNaturalWidth = 34;
constexpr int switchNaturalHeight = 20;
constexpr double switchKnobInset = 2;
constexpr Spring switchKnobSpring{1, 300, 15};

QColor switchGrey(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.18f) : QColor::fromRgbF(0, 0, 0, 0.14f);
}

} // namespace

ModernSwitch::ModernSwitch(const QString& label, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::checkBox, label)
    , track_(StillGradientLayer::make())
    , knob_(StillLayer::make())
{
    track_->setStartPoint(QPointF(0, 0.5));
    track_->setEndPoint(QPointF(1, 0.5));
    layer().addSublayer(track_);
    knob_->setBackgroundColor(QColor(255, 255, 255));
    knob_->setShadowColor(QColor(0, 0, 0));
    knob_->setShadowOpacity(0.25);
    knob_->setShadowRadius(2.5);
    knob_->setShadowOffset(QSizeF(0, 1));
    layer().addSublayer(knob_);
    setAccessibleValue(0);
    setAccessiblePress([this] {
        toggle();
        return true;
    });
    setGeometry(0, 0, switchNaturalWidth, switchNaturalHeight);
}

QSize ModernSwitch::sizeHint() const
{
    return QSize(switchNaturalWidth, switchNaturalHeight);
}

void ModernSwitch::setOn(bool on)
{
    if (on == isOn_)
        return;
    setState(on);
}

void ModernSwitch::apply(const ModernPalette& palette)
{
    palette_ = palette;
    refresh(false);
}

// The handler runs last, so it already reads the new value from isOn(), and a setOn call it makes
// with that value returns early.
void ModernSwitch::toggle()
{
    setState(!isOn_);
    if (onToggle_)
        onToggle_(isOn_);
}

void ModernSwitch::setState(bool on)
{
    isOn_ = on;
    refresh(isVisible());
    setAccessibleValue(on ? 1 : 0);
}

void ModernSwitch::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    track_->setFrame(bounds);
    track_->setCornerRadius(bounds.height() / 2);
    refresh(false);
}

void ModernSwitch::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void ModernSwitch::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ModernSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const QPointF point = event->position();
    // Qt sends the release to the widget that took the press even if the pointer has moved away,
    // hence this test. The far edges are excluded: at width 34, x = 34 is outside.
    if (point.x() >= 0 && point.x() < width() && point.y() >= 0 && point.y() < height())
        toggle();
}

void ModernSwitch::refresh(bool animated)
{
    if (!palette_)
        return;
    if (isOn_)
        track_->setColors({palette_->accentDeep.cgColor(), palette_->accent.cgColor()});
    else
        track_->setColors({switchGrey(palette_->isDark), switchGrey(palette_->isDark)});

    const QSizeF bounds(contentRect().size());
    const double d = bounds.height() - 2 * switchKnobInset;
    // For a content size of 34 by 20, d is 20 - 4 = 16 and x is 2 when off or 34 - 16 - 2 = 16
    // when on, so the knob's centre moves between (10, 10) and (24, 10).
    const double x = isOn_ ? bounds.width() - d - switchKnobInset : switchKnobInset;
    knob_->setBounds(QRectF(0, 0, d, d));
    knob_->setCornerRadius(d / 2);
    const QPointF target(x + d / 2, switchKnobInset + d / 2);

    if (!animated) {
        knob_->removeAnimation("position");
        knob_->setPosition(target);
        return;
    }
    const double now = MediaClock::shared().now();
    // Read before setPosition, so that a toggle in mid-flight starts the new spring from where the
    // knob is seen and not from its old end point.
    const QPointF from = knob_->presented("position", knob_->position(), now);
    knob_->setPosition(target);
    if (MotionPreference::reduceMotion()) {
        knob_->removeAnimation("position");
        return;
    }
    knob_->addAnimation("position", SpringAnimation(AnimatedValue(from), AnimatedValue(target), switchKnobSpring));
}

} // namespace modernui
