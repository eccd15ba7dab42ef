// The base of the modern window's cards: a frosted glass backdrop, a light layer (frost, an inner
// glow from the top left and a sheen along the top edge), a 1-point rim, the content page and an
// optional alternate page. Subclasses fill `content`, set `naturalHeight` and extend apply().
//
// The desktop has no system glass here, so every card uses the frosted fallback and shows its rim.
//
// Views, bottom to top: `glass` (a FrostedBackdrop), inside it `clip` (paints `light`), inside that
// `content` and then the alternate page; `rim` lies above `glass`. Child widgets are not cut to the
// rounded corners: cards keep their controls inside the inset.
//
// Mouse: only the pages take clicks. routedHit() says which view a point belongs to; delivery
// matches it, since the card, `glass`, `clip` and `rim` take no mouse event and a click inside the
// card but outside both pages goes nowhere.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Chrome/DragSurface.hpp"
#include "ModernUI/Components/Layers/FlippedView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QPointer>
#include <QRegion>
#include <QRect>

#include <memory>
#include <optional>

namespace modernui {

class FrostedBackdrop;
class GlassLayerSurface;

class GlassCard : public FlippedView, public AccessibleElement {
    Q_OBJECT
public:
    // `frame` is in the parent's coordinates; its height is the first natural height.
    explicit GlassCard(const QRect& frame, QWidget* parent = nullptr);
    ~GlassCard() override;

    // "VARDLE_GLASS" is exactly "frosted"; read once per process.
    static bool forceFallback();
    // What forceFallback() makes of the variable's value (none when it is not set).
    static bool fallbackRequested(const char* value);

    DragSurface& content() { return *content_; }
    const DragSurface& content() const { return *content_; }

    double naturalHeight() const { return naturalHeight_; }
    void setNaturalHeight(double height);
    // The content page's vertical offset while the card opens or closes.
    double pageOffset() const { return pageOffset_; }
    void setPageOffset(double offset);
    // The height the glow and sheen are laid out over; none means naturalHeight.
    const std::optional<double>& lightHeight() const { return lightHeight_; }
    void setLightHeight(std::optional<double> height);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double drawnRadius() const { return drawnRadius_; }

    FlippedView* alternatePage() const { return alternatePage_; }
    double alternateHeight() const { return alternateHeight_; }
    // Installs `page` above `content` at the top of the card, `height` high. The previous page is
    // detached (its parent cleared) and belongs to the caller again; nullptr only removes it.
    void setAlternatePage(FlippedView* page, double height);

    // `point` in the parent's coordinates: the view a mouse event there belongs to, or nullptr.
    QWidget* routedHit(QPointF point) const;

    // Stores the palette and recolours the glass, rim, frost, glow and sheen. Subclasses call this
    // first, then recolour their own controls.
    virtual void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }

    // A fill that lies under the card in the window (the shadow view's plate), drawn by the card
    // beneath its glass over `area` (card coordinates, whole points) at whole-number scales, so
    // that the view under it need not paint for a repaint inside the card. Empty for none.
    void setUnderlay(const QRegion& area, const QColor& color);
    // Whether the card draws exactly `area` of its underlay while it shows.
    bool drawsUnderlay(const QRegion& area) const;

    // Whether `widget` is a card's rim that draws nothing in `area` (its coordinates) now: the rim
    // lies over the card's pages but draws only along the card's edge.
    static bool rimPaintsNothingIn(const QWidget& widget, const QRect& area);

    // The whole points at least `inset` inside a rounded rectangle of `radius`.
    static QRegion wholeInside(const QRectF& rect, double radius, double inset);

    // Always false: the desktop has no system glass.
    bool usesSystemGlass() const { return false; }

    // The parts, for the root view and tests.
    const FrostedBackdrop& glass() const { return *glass_; }
    const QWidget& clip() const;
    const StillLayer& light() const { return *light_; }
    const StillLayer& frost() const { return *frost_; }
    const StillGradientLayer& glow() const { return *glow_; }
    const StillGradientLayer& sheen() const { return *sheen_; }
    const StillLayer& rim() const { return *rim_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyCornerRadius();
    void layoutCard();

    DragSurface* content_ = nullptr;
    double naturalHeight_ = 100;
    double pageOffset_ = 0;
    QPointer<FlippedView> alternatePage_;
    double alternateHeight_ = 0;
    std::optional<double> lightHeight_;
    GlassLayerSurface* clip_ = nullptr;
    FrostedBackdrop* glass_ = nullptr;
    std::shared_ptr<StillLayer> light_;
    std::shared_ptr<StillLayer> frost_;
    std::shared_ptr<StillGradientLayer> sheen_;
    std::shared_ptr<StillGradientLayer> glow_;
    GlassLayerSurface* rimView_ = nullptr;
    std::shared_ptr<StillLayer> rim_;
    std::optional<ModernPalette> palette_;
    double cornerRadius_ = 30;
    double drawnRadius_ = 30;
};

} // namespace modernui
