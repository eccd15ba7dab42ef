/*
 * Draws one round, pickable tint disc from three stacked parts: a gradient layer, a stroked ring
 * layer and an image child widget. A tint or appearance change goes through updateColors() and a
 * selection change through updateRing(). Geometry is set in resizeEvent(), which then runs both
 * again. A click calls onPick and leaves the selection alone; the owner changes that with
 * setSelected().
 */
#include "ModernUI/Popovers/TintSwatch.hpp"

#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <QMouseEvent>

namespace modernui {

TintSwatch::TintSwatch(ModernTint tint, bool follows, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::radioButton)
    , tint_(tint)
    , follows_(follows)
    , disc_(StillGradientLayer::make())
    , ring_(StillShapeLayer::make())
    , check_(new PassiveImageView(this))
{
    ring_->setFillColor(QColor());
    ring_->setLineWidth(2);
    disc_->setStartPoint(QPointF(0.2, 0));
    disc_->setEndPoint(QPointF(0.8, 1));
    disc_->setMasksToBounds(true);
    disc_->setBorderWidth(0.5);
    disc_->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.12F));
    layer().addSublayer(disc_);
    layer().addSublayer(ring_);
    // The symbol is chosen once, since follows_ keeps its constructor value.
    const auto symbol = follows ? SymbolImages::image("link", 11, QFont::Bold, 2)
                                : SymbolImages::image("checkmark", 10, QFont::Black, 2);
    check_->setImage(symbol.value_or(QImage()), true);
    check_->setScaling(PassiveImageView::Scaling::none);
    const QString name = follows ? QStringLiteral("Same as All") : QString::fromUtf8(title(tint).data());
    setToolTip(name);
    setAccessibleLabel(name);
    // The provider is shared, so changes for other windows are filtered out; passing this as
    // context ends the connection with the widget.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this, [this](QWidget* window) {
        if (window == this->window())
            updateColors();
    });
    updateColors();
    updateRing();
}

void TintSwatch::setTint(ModernTint tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    // A following disc takes the new colours but keeps its "Same as All" name.
    if (!follows_) {
        setToolTip(QString::fromUtf8(title(tint).data()));
        setAccessibleLabel(toolTip());
    }
    updateColors();
}

void TintSwatch::setSelected(bool selected)
{
    isSelected_ = selected;
    updateRing();
}

bool TintSwatch::isDark() const
{
    return AppearanceProvider::shared().effectiveAppearance(window()) == SystemAppearance::dark;
}

void TintSwatch::updateColors()
{
    const bool dark = isDark();
    const SwatchColors colors = swatch(tint_, dark);
    const bool clear = tint_ == ModernTint::clear;
    // The clear tint is painted see-through, fading from 0.6 to 0.12 alpha; other tints are
    // opaque.
    disc_->setColors({colors.top.cgColor(clear ? 0.6 : 1), colors.bottom.cgColor(clear ? 0.12 : 1)});
    if (dark && (tint_ == ModernTint::black || clear))
        disc_->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.3F));
    else
        disc_->setBorderColor(QColor::fromRgbF(0, 0, 0, clear ? 0.2F : 0.12F));
    ring_->setStrokeColor(accent(tint_, dark).cgColor());
    // A see-through disc shows what lies behind it, so its check follows the appearance instead of
    // the contrast with the top colour.
    const bool whiteCheck = clear ? dark : colors.top.contrast(RGB::white) >= 2.2;
    check_->setContentTint(whiteCheck ? QColor::fromRgbF(1, 1, 1, 1) : QColor::fromRgbF(0.1F, 0.1F, 0.1F, 1));
}

void TintSwatch::updateRing()
{
    ring_->setOpacity(isSelected_ ? 1 : 0);
    // The link symbol stays visible on a following disc even when it is not selected.
    check_->setVisible(isSelected_ || follows_);
    setAccessibleValue(isSelected_ ? 1.0 : 0.0);
}

void TintSwatch::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    const QRectF inner = bounds.adjusted(4, 4, -4, -4);
    disc_->setFrame(inner);
    disc_->setCornerRadius(inner.width() / 2);
    ring_->setFrame(bounds);
    ring_->setBounds(QRectF(QPointF(0, 0), bounds.size()));
    ScenePath circle;
    // Insetting by half the line width of 2 keeps the stroke inside the bounds. It covers points 0
    // to 2 from the edge, and the disc starts at 4, leaving a gap of 2.
    circle.addEllipse(bounds.adjusted(1, 1, -1, -1));
    ring_->setPath(std::move(circle));
    check_->setGeometry(rect());
    updateColors();
    updateRing();
}

void TintSwatch::mousePressEvent(QMouseEvent* event)
{
    click_.press(*event);
}

void TintSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    if (click_.release(*event, rect()) && onPick)
        onPick();
}

} // namespace modernui
