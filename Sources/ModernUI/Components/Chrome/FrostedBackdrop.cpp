/*
 * Paints a card's glass from a cached image of one rounded, single-coloured rectangle. The setters
 * drop the image when a value really changes, and picture() rebuilds it on the next request. The
 * image goes to the screen through paintEvent(), or through a covering child that fetches it and
 * compares generation() with the value it last drew.
 */
#include "ModernUI/Components/Chrome/FrostedBackdrop.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

struct FrostedMaterialBase {
    FrostedBackdrop::Material material;
    QColor color;
};

// The two materials the cards use: a dark heads-up window and a light popover.
const FrostedMaterialBase frostedMaterialBases[] = {
    {FrostedBackdrop::Material::hudWindow, QColor::fromRgbF(24 / 255.0f, 24 / 255.0f, 26 / 255.0f, 0.80f)},
    {FrostedBackdrop::Material::popover, QColor::fromRgbF(246 / 255.0f, 246 / 255.0f, 248 / 255.0f, 0.85f)},
};

// `top` composited over `bottom` (source over), as one colour.
QColor frostedOver(const QColor& top, const QColor& bottom)
{
    // Colours are weighted by alpha, then divided by the result's alpha: a tint at 0.5 over a base
    // at 0.8 gives 0.5 + 0.8 * 0.5 = 0.9, so the tint weighs 0.5 / 0.9 and the base 0.4 / 0.9.
    const double ta = top.alphaF();
    const double ba = bottom.alphaF();
    const double a = ta + ba * (1 - ta);
    // Both colours are fully transparent here, and the division below would be by zero.
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    const auto channel = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
    return QColor::fromRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
                            static_cast<float>(channel(top.greenF(), bottom.greenF())),
                            static_cast<float>(channel(top.blueF(), bottom.blueF())), static_cast<float>(a));
}

// The painter's device pixels per point.
double frostedDeviceScale(const QPainter& painter)
{
    // The determinant is an area factor: 2 by 2 scaling gives 4, whose root is 2. A mirrored
    // transform makes it negative, hence the absolute value.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return scale > 0 ? scale : 1;
}

} // namespace

QColor FrostedBackdrop::baseColor(Material material)
{
    for (const FrostedMaterialBase& base : frostedMaterialBases) {
        if (base.material == material)
            return base.color;
    }
    return frostedMaterialBases[0].color;
}

FrostedBackdrop::FrostedBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void FrostedBackdrop::setMaterial(Material material)
{
    if (material == material_)
        return;
    material_ = material;
    invalidate();
}

void FrostedBackdrop::setTint(const std::optional<QColor>& tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    invalidate();
}

void FrostedBackdrop::setCornerRadius(double radius)
{
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    invalidate();
}

QColor FrostedBackdrop::fillColor() const
{
    const QColor base = baseColor(material_);
    return tint_ && tint_->isValid() ? frostedOver(*tint_, base) : base;
}

bool FrostedBackdrop::isDrawnBy(const QWidget& child) const
{
    // The geometry must match exactly; once the child is hidden, moved or resized, this view
    // paints itself again.
    return drawnBy_ == &child && child.parentWidget() == this && !child.isHidden() && child.geometry() == rect();
}

void FrostedBackdrop::invalidate()
{
    picture_ = QImage();
    ++generation_;
    update();
}

const QImage& FrostedBackdrop::picture(double scale)
{
    // Rounded up so a partly covered last pixel is kept: 101 points at scale 1.5 need 152 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
    if (picture_.isNull() || picture_.size() != pixels || pictureScale_ != scale) {
        // Raised for size and scale changes too, so a caller must read generation() after
        // picture(), not before.
        ++generation_;
        picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::transparent);
        picture_.setDevicePixelRatio(scale);
        pictureScale_ = scale;
        QPainter fill(&picture_);
        fill.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), QSizeF(size()));
        // At most half the shorter side: a radius of 30 on a height of 40 becomes 20.
        const double r = std::clamp(cornerRadius_, 0.0, std::min(area.width(), area.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(area, r, r);
        fill.fillPath(path, fillColor());
    }
    return picture_;
}

void FrostedBackdrop::paintEvent(QPaintEvent* event)
{
    if (width() <= 0 || height() <= 0 || (drawnBy_ && isDrawnBy(*drawnBy_.data())))
        return;
    QPainter painter(this);
    LayerPainter::blitRegion(painter, event->region(), picture(frostedDeviceScale(painter)));
}

} // namespace modernui
