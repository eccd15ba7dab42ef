/*
 * Turns pointer, wheel, scripted and assistive input into one stored fraction and lays out the
 * track, fill, notches and knob from it. User routes work out a target and hand it to set(), which
 * ticks, stores, lays out and reports; setValue() skips the tick and the report. position() and
 * fraction() map both ways over the same travel, so drawing and hit testing agree. isDragging_ and
 * hovering_ must change before a layout, because thickness, knob size and knob opacity are derived
 * from them.
 */
#include "ModernUI/Components/Controls/ModernSlider.hpp"

#include "ModernUI/Components/Platform/HapticFeedback.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

constexpr double sliderRelayoutSeconds = 0.16;
constexpr double sliderDragKnobScale = 1.15;
constexpr double sliderKnobShadowRadius = 3;
constexpr double sliderKnobShadowOffset = 1.5;
constexpr double sliderPreciseScrollDivisor = 400;
constexpr double sliderWheelUnitsPerLine = 120;

double sliderUnit(double x)
{
    // NaN passes through std::clamp unchanged, so values that are not finite are caught first;
    // infinity becomes 0 too, not 1.
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
}

} // namespace

double SliderMath::snapped(double x, const std::vector<double>& detents, double radius)
{
    if (detents.empty())
        return x;
    double best = detents.front();
    for (double detent : detents) {
        if (std::abs(detent - x) < std::abs(best - x))
            best = detent;
    }
    // With a detent at 0.5 and radius 0.025, 0.48 snaps and 0.47 stays. The detent's own value is
    // returned, which set() relies on to recognise it.
    return std::abs(best - x) <= radius ? best : x;
}

ModernSlider::ModernSlider(Axis axis, const QString& label, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::slider, label)
    , axis_(axis)
    , track_(StillLayer::make())
    , fill_(StillGradientLayer::make())
    , knob_(StillLayer::make())
    , knobShine_(StillGradientLayer::make())
    , notches_(StillShapeLayer::make())
    , haptics_(&HapticFeedback::none())
{
    setMouseTracking(true);
    track_->setMasksToBounds(true);
    track_->addSublayer(fill_);
    track_->addSublayer(notches_);
    layer().addSublayer(track_);
    if (axis_ == Axis::horizontal) {
        fill_->setStartPoint(QPointF(0, 0.5));
        fill_->setEndPoint(QPointF(1, 0.5));
    } else {
        fill_->setStartPoint(QPointF(0.5, 1));
        fill_->setEndPoint(QPointF(0.5, 0));
    }
    notches_->setFillColor(QColor());
    knob_->setShadowColor(Qt::black);
    knob_->setShadowOpacity(0.28);
    knob_->setShadowRadius(sliderKnobShadowRadius);
    knob_->setShadowOffset(QSizeF(0, sliderKnobShadowOffset));
    knob_->setBorderWidth(0.5);
    knob_->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.08f));
    knobShine_->setColors({QColor(255, 255, 255), QColor::fromRgbF(0.93f, 0.93f, 0.93f)});
    knobShine_->setMasksToBounds(true);
    knob_->addSublayer(knobShine_);
    layer().addSublayer(knob_);
    setAccessibleIncrement([this] { return accessibilityMove(value_ + step_); });
    setAccessibleDecrement([this] { return accessibilityMove(value_ - step_); });
    setAccessibleNumber(
        [this] {
            return AccessibleNumber{value_, 0, 1, step_};
        },
        [this](double x) { accessibilityMove(x); });
    updateOverhang();
    layoutLayers();
}

ModernSlider::~ModernSlider() = default;

void ModernSlider::setValue(double value)
{
    if (storeValue(value))
        layoutLayers();
}

void ModernSlider::setDetents(std::vector<double> detents)
{
    detents_ = std::move(detents);
}

void ModernSlider::setSnapRadius(double radius)
{
    snapRadius_ = radius;
}

void ModernSlider::setFillOrigin(double origin)
{
    fillOrigin_ = origin;
    applyFill();
    layoutLayers();
}

void ModernSlider::setKnobAlwaysVisible(bool visible)
{
    knobAlwaysVisible_ = visible;
    layoutLayers();
}

void ModernSlider::setTrackThickness(double thickness)
{
    trackThickness_ = thickness;
    layoutLayers();
}

void ModernSlider::setKnobDiameter(double diameter)
{
    knobDiameter_ = diameter;
    updateOverhang();
    layoutLayers();
}

void ModernSlider::setMuted(bool muted)
{
    if (muted == muted_)
        return;
    muted_ = muted;
    applyFill();
}

void ModernSlider::setStep(double step)
{
    step_ = step;
}

void ModernSlider::setScrollWheelAdjusts(bool adjusts)
{
    scrollWheelAdjusts_ = adjusts;
}

void ModernSlider::setMarks(std::vector<double> marks)
{
    if (marks == marks_)
        return;
    marks_ = std::move(marks);
    layoutLayers();
}

void ModernSlider::apply(const ModernPalette& palette)
{
    palette_ = palette;
    const bool dark = palette.isDark;
    track_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(0, 0, 0, 0.12f));
    knob_->setBackgroundColor(QColor(255, 255, 255));
    knob_->setShadowOpacity(dark ? 0.5 : 0.28);
    notches_->setFillColor(dark ? QColor::fromRgbF(0, 0, 0, 0.5f) : QColor::fromRgbF(1, 1, 1, 0.95f));
    applyFill();
}

// Does nothing until apply() has stored a palette. Muted wins over the origin; a fill from an
// interior origin is one flat colour, and one from the start gets the gradient.
void ModernSlider::applyFill()
{
    if (!palette_)
        return;
    const bool dark = palette_->isDark;
    if (muted_) {
        const QColor grey = dark ? QColor::fromRgbF(1, 1, 1, 0.42f) : QColor::fromRgbF(0, 0, 0, 0.32f);
        fill_->setColors({grey, grey});
    } else if (fillOrigin_ > 0) {
        const QColor flat = palette_->accent.cgColor(dark ? 0.6 : 0.5);
        fill_->setColors({flat, flat});
    } else {
        fill_->setColors({palette_->accentDeep.cgColor(), palette_->accent.cgColor()});
    }
}

void ModernSlider::set(double x, Phase phase)
{
    // Exact comparison is enough because snapping hands back the detent's own value. The tick
    // comes on arrival, not on further moves that stay there; leaving clears lastDetent_, so
    // coming back ticks again.
    const auto detent = std::find(detents_.begin(), detents_.end(), x);
    if (detent != detents_.end()) {
        if (!lastDetent_ || *lastDetent_ != *detent)
            haptics_->alignment();
        lastDetent_ = *detent;
    } else {
        lastDetent_.reset();
    }
    const double before = value_;
    storeValue(x);
    layoutLayers();
    // Many moves of a drag resolve to the same fraction, above all on a detent, and are not
    // reported. The start of a drag is reported even when the value stands still.
    if (x == before && phase != Phase::began)
        return;
    if (onChange)
        onChange(value_, phase == Phase::ended ? Phase::ended : Phase::changed);
}

// Sends changed and then ended, so a step is a complete edit for the listener. At the end of the
// range set() reports nothing, yet ended still follows.
bool ModernSlider::accessibilityMove(double x)
{
    if (isEnabled()) {
        set(sliderUnit(x), Phase::changed);
        if (onChange)
            onChange(value_, Phase::ended);
    }
    return true;
}

bool ModernSlider::drag(double x)
{
    if (!isEnabled())
        return false;
    set(std::clamp(x, 0.0, 1.0), Phase::began);
    if (onChange)
        onChange(value_, Phase::ended);
    return true;
}

void ModernSlider::setHapticFeedback(HapticFeedback* haptics)
{
    haptics_ = haptics ? haptics : &HapticFeedback::none();
}

// A knob that is always visible stays inside the frame, so its travel loses a radius at each end.
// Vertical travel runs from the larger y to the smaller: with a length of 114 and a knob of 14 it
// goes from 107 to 7, and horizontal travel from 7 to 107.
double ModernSlider::travelStart() const
{
    const double r = knobAlwaysVisible_ ? knobDiameter_ / 2 : 0;
    const QRect frame = contentRect();
    return axis_ == Axis::horizontal ? r : frame.height() - r;
}

double ModernSlider::travelEnd() const
{
    const double r = knobAlwaysVisible_ ? knobDiameter_ / 2 : 0;
    const QRect frame = contentRect();
    return axis_ == Axis::horizontal ? frame.width() - r : r;
}

// On a travel of 7 to 107 a fraction of 0.25 lands at 32; on 107 to 7 it lands at 82.
double ModernSlider::position(double f) const
{
    const double start = travelStart();
    return start + (travelEnd() - start) * std::clamp(f, 0.0, 1.0);
}

double ModernSlider::fraction(QPointF framePoint) const
{
    const double start = travelStart();
    const double end = travelEnd();
    const double coordinate = axis_ == Axis::horizontal ? framePoint.x() : framePoint.y();
    // The signed travel lets one formula serve both axes, and a pointer past an end is held to it.
    // Zero travel would divide by zero, so it gives 0. On a travel of 7 to 107, 55 gives 0.48.
    const double f = start == end ? 0.0 : std::clamp((coordinate - start) / (end - start), 0.0, 1.0);
    return SliderMath::snapped(f, detents_, snapRadius_);
}

QSize ModernSlider::sizeHint() const
{
    const int across = static_cast<int>(std::ceil(std::max(knobDiameter_, trackThickness_ + 2)));
    return axis_ == Axis::horizontal ? QSize(100, across) : QSize(across, 100);
}

void ModernSlider::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutLayers();
}

void ModernSlider::changeEvent(QEvent* event)
{
    LayerHost::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabling ends a drag at once and keeps the value reached; the later release then finds
        // isDragging_ false and is ignored.
        if (!isEnabled() && isDragging_) {
            isDragging_ = false;
            lastDetent_.reset();
        }
        layoutLayers();
    }
}

void ModernSlider::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    setHovering(QRectF(contentRect()).contains(event->position()));
}

void ModernSlider::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    setHovering(false);
}

void ModernSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || isDragging_
        || !QRectF(contentRect()).contains(event->position())) {
        event->ignore();
        return;
    }
    beginDrag(event->position(), 1);
}

// Qt sends this in place of the second press, so it has to start a drag too; the release that
// follows ends it as usual.
void ModernSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || isDragging_
        || !QRectF(contentRect()).contains(event->position())) {
        event->ignore();
        return;
    }
    beginDrag(event->position(), 2);
}

void ModernSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (isDragging_) {
        set(fraction(framePoint(event->position())), Phase::changed);
        return;
    }
    setHovering(QRectF(contentRect()).contains(event->position()));
    event->ignore();
}

void ModernSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isDragging_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before the layout so that the knob returns to its resting size. lastDetent_ is
    // cleared as well, which lets the next press on the same detent tick again.
    isDragging_ = false;
    relayoutAnimated();
    if (onChange)
        onChange(value_, Phase::ended);
    lastDetent_.reset();
}

void ModernSlider::wheelEvent(QWheelEvent* event)
{
    if (!isEnabled() || isDragging_ || !scrollWheelAdjusts_) {
        event->ignore();
        return;
    }
    // Devices that report pixels move the value in proportion, 40 pixels giving 40 / 400 = 0.1.
    // Others count in lines: an angle delta of 120 is one line, which at a step of 0.05 moves
    // 0.025.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF raw = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / sliderWheelUnitsPerLine;
    double delta = raw.y();
    // A mostly sideways scroll drives a horizontal slider with its sign turned: (-80, 10) in
    // pixels gives 80, which is +0.2.
    if (axis_ == Axis::horizontal && std::abs(raw.x()) > std::abs(raw.y()))
        delta = -raw.x();
    event->accept();
    if (delta == 0)
        return;
    delta = precise ? delta / sliderPreciseScrollDivisor : delta * step_ * 0.5;
    adjustBy(delta);
}

// A wheel event is a complete edit, changed and then ended; at an end of the range nothing is
// reported. There is no snapping here: with a radius of 0.025, a delta of 0.01 away from a detent
// would be pulled back each time.
bool ModernSlider::adjustBy(double delta)
{
    const double next = std::clamp(value_ + delta, 0.0, 1.0);
    if (next == value_)
        return false;
    set(next, Phase::changed);
    if (onChange)
        onChange(value_, Phase::ended);
    return true;
}

QPointF ModernSlider::framePoint(QPointF widgetPoint) const
{
    return widgetPoint - QPointF(contentRect().topLeft());
}

bool ModernSlider::storeValue(double x)
{
    const double stored = sliderUnit(x);
    if (stored == value_)
        return false;
    value_ = stored;
    return true;
}

// isDragging_ is set first so that the animated layout already has the enlarged knob; set() then
// moves it. A double click without detents acts as a single press.
void ModernSlider::beginDrag(QPointF widgetPoint, int clickCount)
{
    isDragging_ = true;
    relayoutAnimated();
    const double first = clickCount == 2 && !detents_.empty() ? detents_.front() : fraction(framePoint(widgetPoint));
    set(first, Phase::began);
}

void ModernSlider::setHovering(bool hovering)
{
    // Pointer moves call this again and again, so an unchanged state must return before it
    // restarts the animation.
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    relayoutAnimated();
}

void ModernSlider::updateOverhang()
{
    // Room for the dragged knob centred on the frame's edge, and its shadow.
    const double reach =
        knobDiameter_ * sliderDragKnobScale / 2 + ShadowBlur::spread(sliderKnobShadowRadius) + sliderKnobShadowOffset;
    const int margin = static_cast<int>(std::ceil(std::max(0.0, reach)));
    setOverhang(QMargins(margin, margin, margin, margin));
}

// The spoken value is renewed here too, so a new accessibilityValueText takes effect at the next
// layout; without one 0.375 is read as 38%.
void ModernSlider::layoutLayers()
{
    const bool enabled = isEnabled();
    const double thickness = (hovering_ || isDragging_) && enabled ? trackThickness_ + 2 : trackThickness_;
    const double knobCentre = position(value_);
    layoutTrackAndFill(thickness, knobCentre);
    layoutNotches(thickness);
    layoutKnob(knobCentre);
    if (accessibilityValueText)
        setAccessibleValue(accessibilityValueText(value_));
    else
        setAccessibleValue(QString::number(static_cast<long long>(std::round(value_ * 100))) + QLatin1Char('%'));
}

// The fill's frame is in the track's coordinates. From origin 0 it starts at the track's own end,
// not at the travel start: with a width of 114, a knob of 14 and a value of 0.25 it covers 0 to
// 32. From an origin of 0.5 it covers 32 to 57; min and abs let the knob be on either side.
void ModernSlider::layoutTrackAndFill(double thickness, double knobCentre)
{
    const QSizeF size = QSizeF(contentRect().size());
    const bool horizontal = axis_ == Axis::horizontal;
    const QRectF trackFrame = horizontal ? QRectF(0, size.height() / 2 - thickness / 2, size.width(), thickness)
                                         : QRectF(size.width() / 2 - thickness / 2, 0, thickness, size.height());
    track_->setFrame(trackFrame);
    track_->setCornerRadius(thickness / 2);
    const double origin = position(fillOrigin_);
    double a = 0;
    double b = 0;
    if (horizontal) {
        a = fillOrigin_ != 0 ? origin - trackFrame.x() : 0.0;
        b = knobCentre - trackFrame.x();
        // At value 0 an always visible knob is centred a radius in, which would leave a stub of
        // fill, so the fill is collapsed.
        if (fillOrigin_ == 0 && value_ <= 0)
            a = b = 0;
        fill_->setFrame(QRectF(std::min(a, b), 0, std::abs(b - a), thickness));
    } else {
        const double height = trackFrame.height();
        a = fillOrigin_ != 0 ? origin - trackFrame.y() : height;
        b = knobCentre - trackFrame.y();
        if (fillOrigin_ == 0 && value_ <= 0)
            b = height;
        fill_->setFrame(QRectF(0, std::min(a, b), thickness, std::abs(b - a)));
    }
    fill_->setCornerRadius(fillOrigin_ == 0 ? thickness / 2 : 1.0);
}

void ModernSlider::layoutNotches(double thickness)
{
    notches_->setFrame(QRectF(QPointF(0, 0), track_->bounds().size()));
    ScenePath bars;
    if (axis_ == Axis::horizontal) {
        for (double mark : marks_) {
            if (mark > 0.002 && mark < 0.998)
                bars.addRect(QRectF(position(mark) - track_->frame().x() - 0.75, 0, 1.5, thickness));
        }
    }
    // Set even when empty, so marks that were removed leave no bars behind; a vertical slider gets
    // an empty path.
    notches_->setPath(std::move(bars));
}

void ModernSlider::layoutKnob(double knobCentre)
{
    const bool shown = knobAlwaysVisible_ || hovering_ || isDragging_;
    knob_->setOpacity(isEnabled() && shown ? 1.0 : 0.0);
    const double diameter = isDragging_ ? knobDiameter_ * sliderDragKnobScale : knobDiameter_;
    const QSizeF size = QSizeF(contentRect().size());
    knob_->setBounds(QRectF(0, 0, diameter, diameter));
    knob_->setCornerRadius(diameter / 2);
    knob_->setPosition(axis_ == Axis::horizontal ? QPointF(knobCentre, size.height() / 2)
                                                 : QPointF(size.width() / 2, knobCentre));
    knobShine_->setFrame(QRectF(0, 0, diameter, diameter));
    knobShine_->setCornerRadius(diameter / 2);
}

// Presented values are read before layoutLayers() replaces the model ones, so a change in
// mid-animation goes on from what is on screen. Size and opacity are animated but position is not,
// so the knob keeps up with the pointer.
void ModernSlider::relayoutAnimated()
{
    const double now = MediaClock::shared().now();
    const QRectF oldKnob = knob_->presented("bounds", knob_->bounds(), now);
    const double oldOpacity = knob_->presented("opacity", knob_->opacity(), now);
    const QRectF oldTrack = track_->presented("bounds", track_->bounds(), now);
    layoutLayers();
    if (MotionPreference::reduceMotion())
        return;
    const QRectF newKnob = knob_->bounds();
    if (newKnob != oldKnob) {
        knob_->addAnimation("bounds", BasicAnimation(oldKnob, newKnob, sliderRelayoutSeconds, Motion::easeOut()));
        // The shine and the corner radius use the same time and curve as the knob's bounds, so the
        // knob stays round while it grows.
        knobShine_->addAnimation("bounds", BasicAnimation(oldKnob, newKnob, sliderRelayoutSeconds, Motion::easeOut()));
        knob_->addAnimation("cornerRadius", BasicAnimation(oldKnob.width() / 2, newKnob.width() / 2,
                                                           sliderRelayoutSeconds, Motion::easeOut()));
    }
    if (knob_->opacity() != oldOpacity)
        knob_->addAnimation("opacity", BasicAnimation(oldOpacity, knob_->opacity(), sliderRelayoutSeconds));
    const QRectF newTrack = track_->bounds();
    if (newTrack.size() != oldTrack.size()) {
        track_->addAnimation("bounds", BasicAnimation(QRectF(QPointF(0, 0), oldTrack.size()),
                                                      QRectF(QPointF(0, 0), newTrack.size()), sliderRelayoutSeconds,
                                                      Motion::easeOut()));
    }
}

} // namespace modernui
