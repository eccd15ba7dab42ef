// The shadows under the modern window's cards: one view behind all cards that draws, for every
// shown card, a soft ambient shadow, a tight contact shadow and a faint plate. The shadows are cut
// away inside the cards (an even-odd mask), so nothing dark shows through the translucent glass;
// where two cards overlap, the overlap is opaque in the mask again and shadows show there.
//
// Layers: the plates go in at index 0 of the view's root layer (each below the earlier ones), then
// `holder` with every ambient and contact pair; `cutout` is holder's mask. Layers are made once per
// card (keyed by the card widget's address) and never removed: a card that leaves goes to opacity
// 0, and one that comes back gets its old layers.
//
// Where a card covers its plate whole and casts no shadow, away from every other card, the card's
// glass draws the plate beneath itself and this view leaves it out, so that a repaint inside the
// card (the picture's frames) does not paint this view; whenever the glass does not draw it
// (hidden, a fractional scale), the view paints the plate there again.
//
// Painting follows the layers, with each card's blurred shadows kept per card size, radius, scale
// and shadow style, so a card that only moves is not blurred again, and the picture of all
// shadows is kept until an update or a palette changes it.
// Never takes the mouse or focus. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QColor>
#include <QRectF>
#include <QRegion>

#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class GlassCard;

class CardShadowView final : public LayerHost {
    Q_OBJECT
public:
    struct Card {
        const QWidget* id = nullptr; // the card view
        QRectF frame;                // in this view's coordinates
        float opacity = 1;           // the card's presence: 0 gone, 1 fully shown
        GlassCard* glass = nullptr;  // draws the plate's whole part under itself; nullptr for none
        bool operator==(const Card&) const = default;
    };

    struct CardLayers {
        std::shared_ptr<StillShapeLayer> ambient;
        std::shared_ptr<StillShapeLayer> contact;
        std::shared_ptr<StillLayer> plate;
    };

    // Grey 0.5 at alpha 0.02, whatever the palette.
    static const QColor& plateColor();

    explicit CardShadowView(QWidget* parent = nullptr);
    ~CardShadowView() override;

    // One entry per card that is not hidden, in the order now playing, equalizer, stations. Does
    // nothing when the cards and this view's size are as at the last update.
    void update(const std::vector<Card>& cards);
    using QWidget::update;

    // Stores the palette and restyles every ambient and contact pair.
    void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const;

    const std::vector<Card>& cards() const;
    const StillLayer& holder() const;
    const StillShapeLayer& cutout() const;
    // The layers made for `card`, or nullptr when it was never shown.
    const CardLayers* layersFor(const QWidget* card) const;
    // What of the plates the cards' glass draws instead of this view, in this view's coordinates.
    QRegion platesDrawnByCards() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace modernui
