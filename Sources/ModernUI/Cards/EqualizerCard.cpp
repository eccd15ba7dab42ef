/*
 * Shows an equalizer as vertical sliders with a smooth curve through the band knobs, plus preset,
 * reset and on/off controls. The children are made late: until the card is first shown or laid
 * out, the pushed state and palette are only kept, and build() then makes the parts and applies
 * both. User input leaves as a ModernEvent through onEvent, while equalizer_ is assigned only in
 * apply(). Sliders run from 0 to 1, with decibels() and sliderValue() converting, and the curve is
 * drawn from slider positions rather than from the state.
 */
#include "ModernUI/Cards/EqualizerCard.hpp"

#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace modernui {

namespace {

using EqState = ModernPlayerState::Equalizer;

constexpr double eqRangeLow = EqState::range.lowerBound;
constexpr double eqRangeHigh = EqState::range.upperBound;
constexpr double eqSliderWidth = 22;
// Top edge of the sliders and of the curve's host alike; redrawCurve() relies on the two sharing
// it.
constexpr double eqSliderTop = 54;
constexpr double eqCurveGlowRadius = 5;

QFont eqFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void eqSetTextColor(QLabel& label, const QColor& color)
{
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, color);
    label.setPalette(colours);
}

// Rounds origin and size separately, so a width of 22 stays 22 wherever x falls.
QRect eqPixelRect(const QRectF& frame)
{
    return QRect(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
                 static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
}

// The frame is the visible part. The widget itself is larger by its overhang, so code that needs
// the visible frame back must remove those margins, as curveFrame() does.
void eqPlace(LayerHost& control, const QRectF& frame)
{
    control.setGeometry(eqPixelRect(frame).marginsAdded(control.overhang()));
}

// Qt stores a cubic as three elements: a CurveToElement with the first control point, then two
// CurveToDataElements with the second control point and the end. A closed subpath has no mark of
// its own and arrives here as a plain line.
ScenePath eqScenePath(const QPainterPath& path)
{
    ScenePath scene;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            scene.moveTo(element);
            break;
        case QPainterPath::LineToElement:
            scene.addLineTo(element);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < count) {
                scene.addCurveTo(element, path.elementAt(i + 1), path.elementAt(i + 2));
                // Steps over the two data elements just used; the loop's own increment then
                // reaches the next command.
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return scene;
}

} // namespace

// --- The curve.

QPainterPath EQCurve::path(std::span<const QPointF> points, double minX, double maxX)
{
    QPainterPath path;
    if (points.empty())
        return path;
    const auto n = static_cast<std::ptrdiff_t>(points.size());
    const auto at = [&](std::ptrdiff_t k) {
        // The end points stand in for neighbours that do not exist, so the first and last segments
        // need no special case. Needs at least one point, hence the early return above.
        return points[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, n - 1))];
    };
    // A flat lead-in from the left edge to the first point, matched by a flat run to the right
    // edge at the end. A single point thus gives a level line.
    path.moveTo(minX, points.front().y());
    path.lineTo(points.front());
    for (std::ptrdiff_t k = 0; k + 1 < n; ++k) {
        // A Catmull-Rom spline written as Bezier segments, so the curve passes through each point.
        // For heights 10, 20, 40, 40 the segment from 20 to 40 gets control heights 20 + (40 - 10)
        // / 6 = 25 and 40 - (40 - 20) / 6 = 36.7.
        const QPointF c1 = at(k) + (at(k + 1) - at(k - 1)) / 6;
        const QPointF c2 = at(k + 1) - (at(k + 2) - at(k)) / 6;
        path.cubicTo(c1, c2, at(k + 1));
    }
    path.lineTo(maxX, points.back().y());
    return path;
}

// --- Values.

double EqualizerCard::decibels(double value)
{
    // Written as a negated test so that NaN ends here too.
    if (!(value > 0))
        return eqRangeLow;
    const double v = std::min(value, 1.0);
    // Rounds to a tenth of a decibel: 0.53 gives 24 x 0.53 - 12 = 0.72 and so 0.7.
    return std::round(10 * (24 * v - 12)) / 10;
}

// The way back from decibels(). With bounds of -12 and 12, a gain of 3 dB gives 15 / 24 = 0.625.
// Gains past the bounds stop at the slider's ends.
double EqualizerCard::sliderValue(double decibels)
{
    // Infinity and NaN go to the middle, the place of 0 dB.
    if (!std::isfinite(decibels))
        return 0.5;
    const double value = (std::clamp(decibels, eqRangeLow, eqRangeHigh) - eqRangeLow) / (eqRangeHigh - eqRangeLow);
    return std::clamp(value, 0.0, 1.0);
}

QString EqualizerCard::accessibilityText(double value)
{
    const double dB = decibels(value);
    // The gain is already rounded, so 0.501, which is 0.024 dB, reads "0 dB". Negative zero
    // compares equal and gets no sign either.
    if (dB == 0)
        return QStringLiteral("0 dB");
    // The sign is put in by hand, with a true minus sign, which is why the number is formatted
    // from its absolute value.
    const char* sign = dB > 0 ? "+" : "\u2212";
    return QString::fromStdString(fmt::format("{}{:.1f} dB", sign, std::fabs(dB)));
}

// --- Construction.

EqualizerCard::EqualizerCard(QWidget* parent)
    : GlassCard(QRect(), parent)
{
    setNaturalHeight(fullHeight);
    // Nothing is built yet, so this only counts a layout request.
    apply(equalizer_, true);
}

// Makes the children on first need. Methods that read or place them call this first, so they work
// on a card that was never shown.
EqualizerCard& EqualizerCard::settle()
{
    if (!built_)
        build();
    return *this;
}

void EqualizerCard::build()
{
    // Set before anything else: the layout at the end of this method calls settle() again, which
    // would otherwise start another build without end.
    built_ = true;
    // Later children lie above earlier ones, so the curve ends up beneath the sliders. The labels
    // come before the controls because buildControls() reads their texts.
    buildCurve();
    buildLabels();
    buildControls();
    dividerHost_->raise();
    wireControls();
    // The state and palette pushed so far; their layouts were counted when they came.
    if (const std::optional<ModernPalette> palette = this->palette())
        apply(*palette);
    showEqualizer(true, true);
}

void EqualizerCard::setVisible(bool visible)
{
    // Built before the card becomes visible, so the children appear along with it. Hiding a card
    // builds nothing.
    if (visible)
        settle();
    GlassCard::setVisible(visible);
}

void EqualizerCard::showEvent(QShowEvent* event)
{
    // Shown with its parent, not by setVisible: the controls made now are shown by hand.
    if (!built_) {
        build();
        for (QWidget* part : content().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Qt sets this attribute once a widget was shown or hidden explicitly, so a child
            // hidden on purpose stays hidden.
            if (!part->testAttribute(Qt::WA_WState_ExplicitShowHide))
                part->show();
        }
    }
    GlassCard::showEvent(event);
}

EqualizerCard::~EqualizerCard() = default;

void EqualizerCard::buildCurve()
{
    curveHost_ = new LayerHost(&content());
    curveHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Room for the stroke's glow past the host's frame.
    const int glow = ShadowBlur::spread(eqCurveGlowRadius) + 2;
    curveHost_->setOverhang(QMargins(glow, glow, glow, glow));
    curve_ = StillShapeLayer::make();
    curveFill_ = StillGradientLayer::make();
    curveFillMask_ = StillShapeLayer::make();
    zeroLine_ = StillShapeLayer::make();
    // Sublayers added later are drawn on top: dashed zero line, then fill, then stroke.
    curveHost_->layer().addSublayer(zeroLine_);
    curveHost_->layer().addSublayer(curveFill_);
    curveHost_->layer().addSublayer(curve_);
    curveFill_->setStartPoint(QPointF(0.5, 0));
    curveFill_->setEndPoint(QPointF(0.5, 1));
    curveFill_->setLocations({0, 0.5, 1});
    // The gradient covers the whole host; the mask cuts it down to the area between the curve and
    // the middle line.
    curveFill_->setMask(curveFillMask_);
    curve_->setFillColor(QColor());
    curve_->setLineWidth(2);
    curve_->setLineCap(LineCap::round);
    curve_->setLineJoin(LineJoin::round);
    curve_->setShadowOffset(QSizeF(0, 0));
    curve_->setShadowRadius(eqCurveGlowRadius);
    zeroLine_->setFillColor(QColor());
    zeroLine_->setLineWidth(1);
    zeroLine_->setLineDashPattern({2, 3});
}

void EqualizerCard::buildLabels()
{
    titleLabel_ = new PassiveLabel(QStringLiteral("Equalizer"), &content());
    titleLabel_->setFont(eqFont(13, QFont::DemiBold));
    // Ordered from top to bottom, to match the heights in layoutCard().
    const std::array<QString, 3> scale{QStringLiteral("+12"), QStringLiteral("0"), QStringLiteral("\u221212")};
    for (std::size_t k = 0; k < scaleLabels_.size(); ++k) {
        // Made without a parent, like the band and preamp labels; buildControls() adopts them.
        scaleLabels_[k] = new PassiveLabel(scale[k]);
        scaleLabels_[k]->setFont(eqFont(9, QFont::Medium));
        scaleLabels_[k]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    for (std::size_t i = 0; i < bandLabels_.size(); ++i) {
        bandLabels_[i] = new PassiveLabel(
            QString::fromUtf8(EqState::bandLabels[i].data(), static_cast<qsizetype>(EqState::bandLabels[i].size())));
        bandLabels_[i]->setFont(eqFont(9, QFont::Medium));
        bandLabels_[i]->setAlignment(Qt::AlignCenter);
    }
    preampLabel_ = new PassiveLabel(QStringLiteral("PRE"));
    preampLabel_->setFont(eqFont(9, QFont::DemiBold));
    preampLabel_->setAlignment(Qt::AlignCenter);
}

void EqualizerCard::buildControls()
{
    presetsButton_ = new CapsuleButton(QStringLiteral("Presets"), &content());
    presetsButton_->setStyle(CapsuleButton::Style::neutral);
    presetsButton_->setTitleFont(eqFont(12, QFont::DemiBold)); // 11.5 points, the nearest whole pixel size
    resetButton_ = new GlyphButton("arrow.counterclockwise", 12, QFont::DemiBold, GlyphButton::Style::plain,
                                   QStringLiteral("Reset to Flat"), &content());
    resetButton_->setTone(GlyphButton::Tone::secondary);
    toggle_ = new ModernSwitch(QStringLiteral("Equalizer On"), &content());
    preamp_ = new ModernSlider(ModernSlider::Axis::vertical, QStringLiteral("Preamp"), &content());
    preampLabel_->setParent(&content());
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const QString label = bandLabels_[i]->text() + QStringLiteral(" Hz");
        bands_[i] = new ModernSlider(ModernSlider::Axis::vertical, label, &content());
    }
    for (PassiveLabel* label : bandLabels_)
        label->setParent(&content());
    for (PassiveLabel* label : scaleLabels_)
        label->setParent(&content());
    dividerHost_ = new LayerHost(&content());
    dividerHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    divider_ = StillLayer::make();
    dividerHost_->layer().addSublayer(divider_);
}

void EqualizerCard::wireControls()
{
    // Turns null when the card is destroyed, so a callback that fires late does nothing.
    const QPointer<EqualizerCard> self(this);
    toggle_->setOnToggle([self](bool on) {
        if (self)
            self->emitEvent(ModernEvent::EqEnabled{on});
    });
    presetsButton_->onPress = [self] {
        if (!self)
            return;
        const CapsuleButton& button = *self->presetsButton_;
        // Remains at the origin when the button is not visible and has no meaningful place on
        // screen.
        QPointF anchor(0, 0);
        if (button.isVisible()) {
            const QRect frame = button.contentRect();
            // QRect::bottom() is the last row inside the rectangle, so 1 leads to the edge itself
            // and 4 more leave a gap below the button.
            anchor = screenPointYUp(button.mapToGlobal(QPointF(frame.left(), frame.bottom() + 1 + 4)));
        }
        self->emitEvent(ModernEvent::PresetsMenu{anchor});
    };
    resetButton_->onPress = [self] {
        if (self)
            self->emitEvent(ModernEvent::EqReset{});
    };
    // The preamp goes first; the index computed below depends on it.
    std::vector<ModernSlider*> sliders{preamp_};
    sliders.insert(sliders.end(), bands_.begin(), bands_.end());
    for (std::size_t n = 0; n < sliders.size(); ++n) {
        ModernSlider& slider = *sliders[n];
        // The middle is 0 dB: the knob catches there, and the fill grows from there in either
        // direction.
        slider.setDetents({0.5});
        slider.setFillOrigin(0.5);
        slider.setTrackThickness(4);
        slider.setKnobDiameter(14);
        // The slider spans 24 dB, so one step is 1 dB.
        slider.setStep(1.0 / 24);
        slider.accessibilityValueText = [](double value) { return accessibilityText(value); };
        // The preamp at n = 0 becomes -1 and the first band 0, which is how sliderChanged() tells
        // them apart.
        const int index = static_cast<int>(n) - 1;
        slider.onChange = [self, index](double value, ModernSlider::Phase) {
            if (self)
                self->sliderChanged(index, value);
        };
    }
}

// --- Events.

void EqualizerCard::emitEvent(const ModernEvent& event) const
{
    if (onEvent)
        onEvent(event);
}

// Reports the new gain and leaves equalizer_ alone. A band also redraws the curve at once from the
// slider positions, without waiting for a new state; the preamp is no point on the curve and
// returns early.
void EqualizerCard::sliderChanged(int index, double value)
{
    const double dB = decibels(value);
    if (index < 0) {
        emitEvent(ModernEvent::Preamp{dB});
        return;
    }
    emitEvent(ModernEvent::EqBand{index, dB});
    redrawCurve();
}

// --- State.

void EqualizerCard::apply(const ModernPlayerState::Equalizer& equalizer, bool force)
{
    // Copied before the assignment, since both comparisons below need the old state.
    const EqState previous = equalizer_;
    equalizer_ = equalizer;
    const bool relayout = force || equalizer != previous;
    // Counted before the build too: the build lays out what was pushed until then.
    if (relayout)
        ++layoutRequests_;
    // Colours depend on the state only through the switch, so other changes skip the recolouring.
    if (built_)
        showEqualizer(force || equalizer.enabled != previous.enabled, relayout);
}

void EqualizerCard::showEqualizer(bool recolour, bool relayout)
{
    const EqState& equalizer = equalizer_;
    toggle_->setOn(equalizer.enabled);
    presetsButton_->setTitle(equalizer.preset ? QString::fromStdString(*equalizer.preset) : QStringLiteral("Presets"));
    resetButton_->setEnabled(!equalizer.isFlat());
    // A knob being dragged keeps its place, so a state pushed meanwhile cannot pull it away from
    // the pointer. The bands below follow the same rule.
    if (!preamp_->isDragging())
        preamp_->setValue(sliderValue(equalizer.preamp));
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        if (bands_[i]->isDragging())
            continue;
        // A band the state does not list counts as 0 dB.
        bands_[i]->setValue(sliderValue(i < equalizer.bands.size() ? equalizer.bands[i] : 0.0));
    }
    preamp_->setMuted(!equalizer.enabled);
    for (ModernSlider* band : bands_)
        band->setMuted(!equalizer.enabled);
    if (recolour)
        applyCurveColors();
    // Has to follow the slider values and the preset title: the layout redraws the curve from the
    // former and measures the button with the latter.
    if (relayout)
        layoutCard();
}

void EqualizerCard::apply(const ModernPalette& palette)
{
    GlassCard::apply(palette);
    // Before the build only the base class gets the palette; build() fetches it through palette()
    // and calls this method again.
    if (!built_)
        return;
    const bool dark = palette.isDark;
    presetsButton_->apply(palette);
    presetsButton_->applyStyle();
    resetButton_->apply(palette);
    toggle_->apply(palette);
    std::vector<ModernSlider*> sliders{preamp_};
    sliders.insert(sliders.end(), bands_.begin(), bands_.end());
    for (ModernSlider* slider : sliders) {
        slider->apply(palette);
        slider->track().setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, 0.16F) : QColor::fromRgbF(0, 0, 0, 0.12F));
        slider->knob().setBackgroundColor(QColor(255, 255, 255));
        slider->knob().setShadowOpacity(dark ? 0.5 : 0.28);
        slider->notches().setFillColor(dark ? QColor::fromRgbF(0, 0, 0, 0.5F) : QColor::fromRgbF(1, 1, 1, 0.95F));
        slider->applyFill();
    }
    const QColor rule = dark ? QColor::fromRgbF(1, 1, 1, 0.1F) : QColor::fromRgbF(0, 0, 0, 0.08F);
    divider_->setBackgroundColor(rule);
    zeroLine_->setStrokeColor(rule);
    eqSetTextColor(*titleLabel_, palette.label());
    for (PassiveLabel* label : scaleLabels_)
        eqSetTextColor(*label, palette.tertiaryLabel());
    for (PassiveLabel* label : bandLabels_)
        eqSetTextColor(*label, palette.tertiaryLabel());
    eqSetTextColor(*preampLabel_, palette.tertiaryLabel());
    applyCurveColors();
}

void EqualizerCard::applyCurveColors()
{
    const std::optional<ModernPalette>& palette = this->palette();
    // With no palette pushed yet there is nothing to colour with; apply() for the palette ends by
    // calling this again.
    if (!palette)
        return;
    const RGB a = palette->accent;
    const bool dark = palette->isDark;
    const bool on = equalizer_.enabled;
    if (on)
        curve_->setStrokeColor(a.cgColor());
    else
        curve_->setStrokeColor(dark ? QColor::fromRgbF(1, 1, 1, 0.35F) : QColor::fromRgbF(0, 0, 0, 0.28F));
    // Switched off, the curve turns grey and loses its glow.
    curve_->setShadowColor(on ? a.cgColor() : QColor(0, 0, 0, 0));
    curve_->setShadowOpacity(on ? (dark ? 0.8 : 0.5) : 0);
    const RGB c = on ? a : (dark ? RGB(1, 1, 1) : RGB(0, 0, 0));
    const double strength = on ? (dark ? 0.3 : 0.22) : 0.08;
    // Strong at the top and bottom edges and 15 % of that in the middle, so the fill fades towards
    // the zero line. Switched on in dark mode the opacities are 0.3, 0.045 and 0.3.
    curveFill_->setColors({c.cgColor(strength), c.cgColor(0.15 * strength), c.cgColor(strength)});
}

// --- Layout.

void EqualizerCard::resizeEvent(QResizeEvent* event)
{
    GlassCard::resizeEvent(event);
    // A resize alone does not trigger the build; the layout is made up for when it happens.
    if (built_)
        layoutCard();
}

QRectF EqualizerCard::curveFrame()
{
    settle();
    return QRectF(curveHost_->geometry().marginsRemoved(curveHost_->overhang()));
}

void EqualizerCard::layoutCard()
{
    settle();
    const double W = width();
    const double H = naturalHeight();
    // Height of the sliders: the card less 54 above them and 36 below for the labels.
    const double s = H - 90;
    titleLabel_->setGeometry(eqPixelRect(QRectF(18, 19, 120, 18)));
    // The top row is placed from right to left, each part measured from the one before. In a card
    // 400 wide the switch starts at 350, the reset button at 316, and the presets button ends at
    // 312.
    const QRectF toggleFrame(W - 50, 18, 34, 20);
    eqPlace(*toggle_, toggleFrame);
    const QRectF resetFrame(toggleFrame.left() - 34, 15, 26, 26);
    eqPlace(*resetButton_, resetFrame);
    // The button grows leftwards with its title, up to 160.
    const double presetsWidth = std::min(std::ceil(presetsButton_->fittingWidth()), 160.0);
    eqPlace(*presetsButton_, QRectF(resetFrame.left() - 4 - presetsWidth, 15, presetsWidth, 26));

    // Centres of the knob at both ends of its travel, half a knob (7) inside the slider. With s =
    // 130 the scale labels are centred at 61, 119 and 177.
    const double y0 = 61;
    const double y2 = s + 47;
    const std::array<double, 3> ys{y0, (y0 + y2) / 2, y2};
    for (std::size_t k = 0; k < scaleLabels_.size(); ++k)
        scaleLabels_[k]->setGeometry(eqPixelRect(QRectF(12, ys[k] - 6, 24, 12)));
    eqPlace(*preamp_, QRectF(42, eqSliderTop, eqSliderWidth, s));
    preampLabel_->setGeometry(eqPixelRect(QRectF(34, s + 62, 38, 12)));
    dividerHost_->setGeometry(eqPixelRect(QRectF(74, 60, 1, std::max(0.0, s - 12))));
    divider_->setFrame(QRectF(0, 0, 1, std::max(0.0, s - 12)));

    // Each band gets an equal column of the width between 84 on the left and 16 on the right, with
    // its slider centred in it. With 10 bands in a card 500 wide, c is 40 and the first slider
    // starts at 84 + 9 = 93.
    const double c = (W - 100) / static_cast<double>(bands_.size());
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const double x = 84 + c * static_cast<double>(i) + (c - eqSliderWidth) / 2;
        eqPlace(*bands_[i], QRectF(x, eqSliderTop, eqSliderWidth, s));
        bandLabels_[i]->setGeometry(eqPixelRect(QRectF(x - 8, s + 62, 38, 12)));
    }
    // Shares top and height with the sliders, so heights along a slider hold for the curve
    // unchanged. The maximum keeps the width from going negative in a very narrow card.
    const QRectF host(84, eqSliderTop, std::max(0.0, W - 100), s);
    eqPlace(*curveHost_, host);
    const QRectF bounds(0, 0, host.width(), host.height());
    // All four layers share one frame, so a single set of coordinates serves the stroke, the mask
    // and the zero line.
    for (StillLayer* layer :
         {static_cast<StillLayer*>(curve_.get()), static_cast<StillLayer*>(curveFill_.get()),
          static_cast<StillLayer*>(curveFillMask_.get()), static_cast<StillLayer*>(zeroLine_.get())})
        layer->setFrame(bounds);
    ScenePath zero;
    zero.moveTo(QPointF(0, bounds.center().y()));
    zero.addLineTo(QPointF(bounds.width(), bounds.center().y()));
    zeroLine_->setPath(zero);
    // Comes last because it reads the geometry the sliders and the host were given above.
    redrawCurve();
}

void EqualizerCard::redrawCurve()
{
    settle();
    const QRectF host = curveFrame();
    const double w = host.width();
    const double h = host.height();
    // Without width there is nothing to draw, and the previous path stays.
    if (!(w > 0))
        return;
    std::array<QPointF, ModernPlayerState::Equalizer::bandCount> points;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const ModernSlider& band = *bands_[i];
        // The overhang is removed to find the slider's true centre. Sliders and host have the same
        // parent, so subtracting the host's left edge is enough to convert x.
        const QRectF frame = QRectF(band.geometry().marginsRemoved(band.overhang()));
        const double x = frame.center().x() - host.left();
        // Follows the knob's centre, 7 being half its diameter of 14. For h = 130 a value of 1
        // lies at 7, 0.5 at 65 and 0 at 123.
        const double y = (h - 7) - (h - 14) * std::clamp(band.value(), 0.0, 1.0);
        points[i] = QPointF(x, y);
    }
    const QPainterPath line = EQCurve::path(points, 0, w);
    QPainterPath area = line;
    // Led back along the middle line, the outline encloses what lies between the curve and 0 dB,
    // both above and below.
    area.lineTo(w, h / 2);
    area.lineTo(0, h / 2);
    area.closeSubpath();
    curve_->setPath(eqScenePath(line));
    ScenePath fill = eqScenePath(area);
    // Closed once more, because eqScenePath() passes on Qt's closing only as a line.
    fill.closeSubpath();
    curveFillMask_->setPath(std::move(fill));
}

} // namespace modernui
