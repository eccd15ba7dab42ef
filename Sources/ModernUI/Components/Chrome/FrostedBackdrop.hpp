// The glass of a card where the desktop offers none: a material base with the window tint's wash
// over it, painted inside the card's rounded rectangle. Nothing behind the window is blurred, since
// no portable interface offers that. The painted picture is kept until its size, scale, corner
// radius or colours change, so a card that only moves costs one image draw.
// Never takes focus or the mouse. Thread: main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace modernui {

class FrostedBackdrop final : public QWidget {
    Q_OBJECT
public:
    enum class Material {
        hudWindow, // the dark material
        popover,   // the light material
    };

    // The material's base, before any tint.
    static QColor baseColor(Material material);

    explicit FrostedBackdrop(QWidget* parent = nullptr);

    Material material() const { return material_; }
    void setMaterial(Material material);
    // Laid over the base as given (callers scale its alpha); none leaves the base alone.
    const std::optional<QColor>& tint() const { return tint_; }
    void setTint(const std::optional<QColor>& tint);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // The colour the rounded rectangle is filled with: the tint over the base.
    QColor fillColor() const;

    // A child lying exactly over the backdrop may draw the backdrop's picture under its own, so
    // that a repaint of something in the card paints one view less; the backdrop then paints
    // nothing itself while that child shows.
    void setDrawnBy(const QWidget* child) { drawnBy_ = child; }
    bool isDrawnBy(const QWidget& child) const;
    // The kept picture at `scale` device pixels a point, made first if needed; `generation()`
    // changes whenever the picture has to be made again.
    const QImage& picture(double scale);
    std::uint64_t generation() const { return generation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void invalidate();

    Material material_ = Material::hudWindow;
    std::optional<QColor> tint_;
    double cornerRadius_ = 0;
    QPointer<const QWidget> drawnBy_; // a child may go before its parent
    std::uint64_t generation_ = 0;
    QImage picture_;
    double pictureScale_ = 0;
};

} // namespace modernui
