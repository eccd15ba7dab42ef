/*
 * Shows one visualizer mode as an icon on a rounded plate and reports clicks through onPick.
 * Selection, tint and hover are stored as plain flags, and each change ends in updateColors(),
 * which derives plate, icon and accessibility value from them together. The icon is set once in
 * the constructor as a template image, so later changes only retint it. A click does not select
 * the tile; the owner does that with setSelected().
 */
#include "ModernUI/Popovers/VisualizerTile.hpp"

#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/SymbolImages.hpp"
#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Theme/SystemColors.hpp"
#include "ModernUI/Theme/TintColors.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <QMouseEvent>

namespace modernui {

VisualizerTile::VisualizerTile(ModernPlayerState::Visualizer mode, QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::radioButton)
    , mode_(mode)
    , plate_(StillLayer::make())
    , icon_(new PassiveImageView(this))
{
    plate_->setCornerRadius(8);
    plate_->setCornerCurve(CornerCurve::continuous);
    layer().addSublayer(plate_);
    icon_->setScaling(PassiveImageView::Scaling::none);
    if (mode == ModernPlayerState::Visualizer::quill) {
        symbolName_ = "quill";
        // Drawn at two pixels a point with hard edges, as the pixel mascot it is.
        QImage icon = quillIcon().scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // The 32 pixels now measure 16 x 16 points, and each mask pixel covers a 2 x 2 block.
        icon.setDevicePixelRatio(2);
        icon_->setImage(icon, true);
    } else {
        symbolName_ = std::string(symbol(mode));
        auto image = SymbolImages::image(symbolName_, 13, QFont::DemiBold, 2);
        // A missing symbol is replaced by "sparkles", and symbolName_ is changed with it so that
        // symbolName() reports the symbol requested last. If that one is missing too, the icon
        // gets an empty image.
        if (!image) {
            symbolName_ = "sparkles";
            image = SymbolImages::image(symbolName_, 13, QFont::DemiBold, 2);
        }
        icon_->setImage(image.value_or(QImage()), true);
    }
    const QString name = QString::fromUtf8(title(mode).data(), static_cast<qsizetype>(title(mode).size()));
    setToolTip(name);
    setAccessibleLabel(name);
    // Appearance changes are announced for every window through one shared object; only those of
    // this tile's window matter.
    connect(&AppearanceProvider::shared(), &AppearanceProvider::appearanceChanged, this, [this](QWidget* window) {
        if (window == this->window())
            updateColors();
    });
    updateColors();
}

const QImage& VisualizerTile::quillIcon()
{
    static const QImage icon = [] {
        QImage mask(16, 16, QImage::Format_Alpha8);
        // A new QImage has uninitialised pixels, so the mask must be cleared before single pixels
        // are set.
        mask.fill(0);
        const QuillSprite sprite = QuillScene::sprite(24, 26);
        // Both ranges include their upper bound, hence the <= in each loop.
        for (int r = sprite.rows.lowerBound; r <= sprite.rows.upperBound; ++r) {
            for (int c = sprite.columns.lowerBound; c <= sprite.columns.upperBound; ++c) {
                // Moves sprite cells into image coordinates: columns -8 to 7 and rows -15 to 0
                // land on 0 to 15. Cells outside that are dropped by the test below.
                const int x = c + 8;
                const int y = r + 15;
                if (sprite(c, r) != 0 && x >= 0 && x < 16 && y >= 0 && y < 16)
                    mask.scanLine(y)[x] = 255;
            }
        }
        // The face is cut out as transparent pixels, so it must come after the body is filled.
        // Columns mirror each other around the middle (5 and 10, 6 and 9, 7 and 8), and rows
        // follow the crown: a crown of -15 puts them on rows 4, 5, 7 and 8.
        const int k = sprite.crown;
        const int face[][2] = {{5, k + 19}, {10, k + 19}, {5, k + 20}, {10, k + 20},
                               {6, k + 22}, {9, k + 22},  {7, k + 23}, {8, k + 23}};
        for (const auto& point : face) {
            if (point[0] >= 0 && point[0] < 16 && point[1] >= 0 && point[1] < 16)
                mask.scanLine(point[1])[point[0]] = 0;
        }
        return mask;
    }();
    return icon;
}

void VisualizerTile::setSelected(bool selected)
{
    if (selected == isSelected_)
        return;
    isSelected_ = selected;
    updateColors();
}

void VisualizerTile::setTint(ModernTint tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    updateColors();
}

// Selection wins over hover: a selected plate shows the accent whether or not the pointer is over
// it. The tint has no effect on an unselected tile.
void VisualizerTile::updateColors()
{
    const bool dark = AppearanceProvider::shared().effectiveAppearance(window()) == SystemAppearance::dark;
    if (isSelected_) {
        const RGB fill = accent(tint_, dark);
        plate_->setBackgroundColor(fill.cgColor());
        // White is used from a contrast of 2.2 against the accent, near-black below that.
        icon_->setContentTint(fill.contrast(RGB::white) >= 2.2 ? QColor::fromRgbF(1, 1, 1, 1)
                                                               : QColor::fromRgbF(0.1F, 0.1F, 0.1F, 1));
    } else {
        plate_->setBackgroundColor(dark ? QColor::fromRgbF(1, 1, 1, hovering_ ? 0.16F : 0.08F)
                                        : QColor::fromRgbF(0, 0, 0, hovering_ ? 0.1F : 0.05F));
        icon_->setContentTint(SystemColors::resolve(SystemColor::secondaryLabel,
                                                    dark ? SystemAppearance::dark : SystemAppearance::light));
    }
    setAccessibleValue(isSelected_ ? 1.0 : 0.0);
}

void VisualizerTile::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    plate_->setFrame(QRectF(QPointF(0, 0), QSizeF(contentRect().size())));
    icon_->setGeometry(rect());
    // The appearance is looked up through window(), which may have changed since the constructor
    // ran.
    updateColors();
}

void VisualizerTile::mousePressEvent(QMouseEvent* event)
{
    click_.press(*event);
}

void VisualizerTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (click_.release(*event, rect()) && onPick)
        onPick();
}

void VisualizerTile::enterEvent(QEnterEvent* event)
{
    LayerHost::enterEvent(event);
    hovering_ = true;
    updateColors();
}

void VisualizerTile::leaveEvent(QEvent* event)
{
    LayerHost::leaveEvent(event);
    hovering_ = false;
    updateColors();
}

} // namespace modernui
