// The banner the now-playing card shows over its title when a recognition the listener asked for
// finds a song: a rounded plate with the cover on the left, "FOUND IT" in the accent, the title
// and the artist. It springs in with a burst of star glints from the cover, stays 7 s (longer
// while the pointer rests on it), then shrinks and fades. A click asks the host for its song menu
// at the banner; it never dismisses the banner.
//
// The banner fades and moves as a whole, cover included: its root layer carries the view's alpha
// ("opacity") and the enter and exit transforms ("sublayerTransform"), and a graphics effect
// draws the widget through them. The plate's shadow spills over the bounds into the overhang; the
// glints fly over the banner's parent, in an overlay there.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Components/Artwork/GlintEmitter.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace modernui {

class CoverArtView;
class StillGradientLayer;
class StillTextLayer;

class FoundBanner final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    static constexpr double showSeconds = 7;
    static constexpr double hoverRecheckSeconds = 1.5;
    static constexpr double burstSeconds = 0.28;

    explicit FoundBanner(QWidget* parent = nullptr);
    ~FoundBanner() override;

    // The y-up screen point where the host opens its song menu.
    std::function<void(QPointF)> onClick;
    // Told once whenever a shown banner is dismissed, before the exit animation.
    std::function<void()> onDismiss;

    void apply(const ModernPalette& palette);
    void present(const ModernPlayerState::Song& song);
    void dismiss(bool animated);

    bool isShowing() const { return isShowing_; }
    bool isHovering() const { return hovering_; }
    const std::optional<ModernPalette>& palette() const { return palette_; }

    const StillLayer& plate() const { return *plate_; }
    const StillGradientLayer& tint() const { return *tint_; }
    CoverArtView& cover() const { return *cover_; }
    const StillTextLayer& kicker() const { return *kicker_; }
    const StillTextLayer& titleLabel() const { return *title_; }
    const StillTextLayer& artistLabel() const { return *artist_; }
    const GlintEmitter& glints() const { return glints_; }
    // The overlay the glints fly in (on the parent, or on the banner without one); none before the
    // first burst.
    LayerHost* glintHost() const { return glintHost_; }

    // The 24 x 24 four-pointed star, made once; none when it cannot be drawn.
    static const std::optional<QImage>& glintImage();
    // White, then the listening hues h1, h2 and h0, at 70, 55, 55 and 40 per second.
    static std::vector<GlintEmitter::Cell> glintCells(const ModernPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class StageEffect;
    void layoutParts();
    // The plate, tint and texts never animate: they are drawn once into a picture per change.
    void restage();
    // Draws the kept picture of the plate, tint and texts at `ratio` device pixels a point.
    void keepStage(double ratio);
    void paintTurnedStage(QPainter& painter);
    // The stage, the cover and an own glint overlay, as the stage effect draws them.
    void paintParts(QPainter& painter, double now);
    void scheduleDismiss(double seconds);
    void burst();
    void fadeTo(double alpha, double seconds);
    QPointF clickAnchor() const;
    QTransform aboutCentre(double scale, QPointF shift) const;

    std::shared_ptr<StillLayer> plate_;
    std::shared_ptr<StillGradientLayer> tint_;
    std::shared_ptr<StillTextLayer> kicker_;
    std::shared_ptr<StillTextLayer> title_;
    std::shared_ptr<StillTextLayer> artist_;
    CoverArtView* cover_;
    GlintEmitter glints_;
    QPointer<LayerHost> glintHost_;
    std::optional<ModernPalette> palette_;
    QImage stage_;
    QImage faded_; // the stage effect's scratch while the banner fades
    bool stageDirty_ = true;
    bool isShowing_ = false;
    bool hovering_ = false;
    bool pressed_ = false;
    DelayedStep dismissWork_;
    DelayedStep burstStop_;
    DelayedStep exitEnd_;
};

} // namespace modernui
