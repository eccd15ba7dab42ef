/*
 * Shows one image through a single sublayer whose state is derived from the stored image, template
 * flag, tint and scaling. The setters store a value and call refresh(), which works out the
 * layer's frame, scale, gravity and contents anew; a resize goes the same way. The effects are
 * animations put on that same layer under fixed keys, apart from what refresh() sets, and removing
 * them has to name the same keys.
 */
#include "ModernUI/Components/Layers/PassiveImageView.hpp"

#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <array>
#include <limits>

namespace modernui {

namespace {

constexpr double symbolReplaceSeconds = 0.3;
constexpr double symbolPulseSeconds = 0.75;
constexpr double symbolPulseLowOpacity = 0.35;
constexpr double symbolBounceSeconds = 0.5;

} // namespace

PassiveImageView::PassiveImageView(QWidget* parent)
    : LayerHost(parent)
    , imageLayer_(StillLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    imageLayer_->setContentsGravity(ContentsGravity::center);
    layer().addSublayer(imageLayer_);
}

void PassiveImageView::setImage(const QImage& image, bool isTemplate, bool animated)
{
    // image_ still holds the old image here, so the first image to be shown appears at once,
    // without a fade.
    if (animated && !image_.isNull() && !MotionPreference::reduceMotion()) {
        FadeTransition fade;
        fade.duration = symbolReplaceSeconds;
        fade.curve = Motion::easeInOut();
        imageLayer_->addAnimation("replace", fade);
    }
    image_ = image;
    isTemplate_ = isTemplate;
    refresh();
}

void PassiveImageView::setContentTint(const QColor& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    refresh();
}

void PassiveImageView::setScaling(Scaling scaling)
{
    if (scaling == scaling_)
        return;
    scaling_ = scaling;
    refresh();
}

void PassiveImageView::addPulse()
{
    // While a pulse runs, another call leaves it in its phase instead of starting it again.
    if (MotionPreference::reduceMotion() || imageLayer_->animations().has("opacity"))
        return;
    BasicAnimation pulse(1.0, symbolPulseLowOpacity, symbolPulseSeconds, Motion::easeInOut());
    pulse.autoreverses = true;
    pulse.repeatCount = std::numeric_limits<double>::infinity();
    // Under the property it animates: the painter draws opacity animations kept as "opacity".
    imageLayer_->addAnimation("opacity", pulse);
}

void PassiveImageView::bounce()
{
    if (MotionPreference::reduceMotion())
        return;
    // Negative is upward. At height 40 the lift is -6 and the third keyframe lies 1.2 below rest;
    // under a height of about 13 the minimum of 2 applies.
    const double lift = -std::max(2.0, 0.15 * height());
    KeyframeAnimation jump;
    const std::array<double, 4> heights{0, lift, 0.2 * -lift, 0};
    jump.setKeyframes(heights);
    jump.keyTimes = {0, 0.35, 0.75, 1};
    jump.calculation = KeyframeAnimation::Calculation::cubic;
    jump.duration = symbolBounceSeconds;
    imageLayer_->addAnimation("transform.translation.y", jump);
}

void PassiveImageView::removeAllSymbolEffects()
{
    imageLayer_->removeAnimation("opacity");
    imageLayer_->removeAnimation("transform.translation.y");
    imageLayer_->removeAnimation("replace");
}

void PassiveImageView::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    refresh();
}

void PassiveImageView::refresh()
{
    imageLayer_->setFrame(QRectF(0, 0, contentRect().width(), contentRect().height()));
    const double ratio = image_.isNull() ? 1.0 : image_.devicePixelRatio();
    imageLayer_->setContentsScale(ratio);
    // The size in layout units: 64 pixels at ratio 2 count as 32. A null image gives QSizeF's
    // invalid -1 by -1, which does not count as too large.
    const QSizeF natural = image_.isNull() ? QSizeF() : QSizeF(image_.size()) / ratio;
    const bool tooLarge = natural.width() > contentRect().width() || natural.height() > contentRect().height();
    imageLayer_->setContentsGravity(scaling_ == Scaling::proportionallyDown && tooLarge ? ContentsGravity::resizeAspect
                                                                                        : ContentsGravity::center);
    // The tint is painted into the contents, so a new tint shows only after passing through here.
    if (image_.isNull())
        imageLayer_->setContents(QImage());
    else
        imageLayer_->setContents(isTemplate_ ? SymbolImages::tinted(image_, tint_) : image_);
}

} // namespace modernui
