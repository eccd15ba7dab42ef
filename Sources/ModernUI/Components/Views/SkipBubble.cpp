/*
 * Shows a short-lived bubble with three arrow heads and a signed amount, and hides it by two timed
 * steps. show() sets the text, fades in if needed and arms hideWork_; when that fires, hide()
 * fades out and hideEnd_ then really hides the widget. alpha_ holds the target of the latest fade
 * rather than the value on screen, and both show() and the end of hide() decide by it.
 */
#include "ModernUI/Components/Views/SkipBubble.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QFont>

#include <cmath>
#include <limits>

namespace modernui {

namespace {

// Above this the text would only overflow the bubble.
constexpr double skipLargestAmount = 359999;

} // namespace

SkipBubble::SkipBubble(QWidget* parent)
    : LayerHost(parent)
    , label_(StillTextLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    layer().setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.55F));
    layer().setCornerRadius(14);
    layer().setCornerCurve(CornerCurve::continuous);
    for (auto& triangle : triangles_) {
        triangle = StillShapeLayer::make();
        triangle->setFillColor(QColor::fromRgbF(1, 1, 1, 1));
        layer().addSublayer(triangle);
    }
    // Drawn in the layer tree so that it fades with the bubble.
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    label_->setFontSize(13);
    label_->setForegroundColor(QColor::fromRgbF(1, 1, 1, 1));
    label_->setAlignment(TextAlignment::center);
    label_->setTruncation(TextTruncation::end);
    layer().addSublayer(label_);
    // Hidden with opacity 0 agrees with the initial alpha_ of 0, so the first show() takes the
    // fade-in path.
    layer().setOpacity(0);
    setVisible(false);
}

QString SkipBubble::amount(double seconds)
{
    // NaN and infinity become 0, as lround() has no meaningful result for them. The sign is
    // dropped here and added by show().
    const double clamped = std::isfinite(seconds) ? std::min(std::abs(seconds), skipLargestAmount) : 0.0;
    const long s = std::lround(clamped);
    // Tested after rounding, so 59.6 becomes 60 and reads "1:00" rather than "60s". 90 gives
    // "1:30", with the seconds padded to two digits.
    if (s > 59)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(s);
}

QString SkipBubble::text() const
{
    return QString::fromStdString(label_->string());
}

void SkipBubble::show(bool forward, double seconds)
{
    const bool turned = forward != forward_;
    if (turned) {
        forward_ = forward;
        // The arrow shapes depend on forward_, so they are rebuilt when the direction changes.
        layoutLayers();
    }
    const QString sign = forward ? QStringLiteral("+") : QStringLiteral("\u2212");
    label_->setString((sign + amount(seconds)).toStdString());
    hideWork_.cancel();
    // alpha_ is already 0 while the bubble fades out, so a press at that moment brings it back. If
    // it is fully shown and the direction is the same, the running sweep goes on without a
    // restart.
    if (isHidden() || alpha_ < 1) {
        hideEnd_.cancel();
        setVisible(true);
        fadeTo(1, 0.12);
        sweep();
    } else if (turned) {
        sweep();
    }
    // The earlier wait was cancelled above, so every press starts a new 0.9 s.
    hideWork_.schedule(this, 0.9, [this] { hide(); });
}

void SkipBubble::fadeTo(double alpha, double seconds)
{
    const double now = MediaClock::shared().now();
    // Starts from the opacity on screen, so a fade reversed halfway doesn't jump. The layer's own
    // opacity is set to the target, which remains once the animation is over.
    const double from = layer().presented<double>("opacity", layer().opacity(), now);
    alpha_ = alpha;
    layer().setOpacity(alpha);
    layer().addAnimation("opacity", BasicAnimation(AnimatedValue(from), AnimatedValue(alpha), seconds));
}

void SkipBubble::hide()
{
    fadeTo(0, 0.3);
    // The same 0.3 s as the fade, so the widget disappears only when it is already transparent.
    hideEnd_.schedule(this, 0.3, [this] {
        // A show during the fade brought it back.
        if (alpha_ != 0)
            return;
        setVisible(false);
        // The pulses repeat without end and would otherwise stay on the hidden layers.
        for (auto& triangle : triangles_)
            triangle->removeAllAnimations();
    });
}

void SkipBubble::sweep()
{
    const bool reduce = MotionPreference::reduceMotion();
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        // The light always runs the skip's way.
        StillShapeLayer& triangle = *triangles_[forward_ ? i : triangles_.size() - 1 - i];
        // Under Reduce Motion the arrows stay evenly lit at 0.9, with no pulse.
        triangle.removeAllAnimations();
        triangle.setOpacity(reduce ? 0.9 : 0.35);
        if (reduce)
            continue;
        // Each triangle lights 0.15 s after the one before, every 0.75 s. The delay is folded into
        // the key times: until its first cycle a triangle sits at 0.35, which is also where every
        // cycle ends, so a cycle shifted by the delay shows the same from now on ("sweep").
        const double shift = 0.15 * static_cast<double>(i) / 0.75;
        KeyframeAnimation pulse;
        pulse.setKeyframes(std::vector<double>{0.35, 0.35, 1, 0.35, 0.35});
        // For the third arrow shift is 0.3 / 0.75 = 0.4, giving 0, 0.4, 0.6, 0.9, 1: brightest at
        // 0.45 s and dim again at 0.675 s. The largest shift still leaves the times in order.
        pulse.keyTimes = {0, shift, shift + 0.2, shift + 0.5, 1};
        pulse.duration = 0.75;
        pulse.repeatCount = std::numeric_limits<double>::infinity();
        triangle.addAnimation("opacity", std::move(pulse));
    }
}

void SkipBubble::layoutLayers()
{
    const double w = contentRect().width();
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        StillShapeLayer& triangle = *triangles_[i];
        // Three arrows of 9 points with gaps of 3 make 33. In a width of 100 they start at 33.5,
        // 45.5 and 57.5, which centres the row.
        triangle.setFrame(QRectF((w - 33) * 0.5 + 12 * static_cast<double>(i), 9, 9, 9));
        triangle.setBounds(QRectF(0, 0, 9, 9));
        const std::array<QPointF, 3> corners =
            forward_ ? std::array<QPointF, 3>{QPointF(0, 0), QPointF(9, 4.5), QPointF(0, 9)}
                     : std::array<QPointF, 3>{QPointF(9, 0), QPointF(0, 4.5), QPointF(9, 9)};
        ScenePath path;
        path.addLines(corners);
        path.closeSubpath();
        triangle.setPath(std::move(path));
    }
    label_->setFrame(QRectF(0, 21, w, 17));
}

void SkipBubble::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutLayers();
}

} // namespace modernui
