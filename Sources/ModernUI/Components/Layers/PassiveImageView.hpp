// An image view that never takes the mouse (a control it sits in gets the clicks). The image is
// centred at its own size (its device pixel ratio counts); the proportional scaling shrinks one
// that does not fit, never enlarges. A template image (alpha only, as SymbolImages makes them) is
// painted in the content tint.
//
// Symbol effects, each left out under Reduce Motion: replace (a cross-fade to the new image),
// pulse (the opacity breathing until removed) and bounce (one upward jump).
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QColor>
#include <QImage>

#include <memory>

namespace modernui {

class PassiveImageView final : public LayerHost {
    Q_OBJECT
public:
    enum class Scaling {
        none,
        proportionallyDown,
    };

    explicit PassiveImageView(QWidget* parent = nullptr);

    // A null image shows none. With `animated` (and motion allowed) the old image cross-fades.
    void setImage(const QImage& image, bool isTemplate, bool animated = false);
    const QImage& image() const { return image_; }
    bool isTemplate() const { return isTemplate_; }

    // An invalid colour paints template images black.
    void setContentTint(const QColor& tint);
    const QColor& contentTint() const { return tint_; }

    void setScaling(Scaling scaling);

    void addPulse();
    void bounce();
    void removeAllSymbolEffects();

    // The layer that shows the image (the effects animate it).
    const StillLayer& imageLayer() const { return *imageLayer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::shared_ptr<StillLayer> imageLayer_;
    QImage image_;
    bool isTemplate_ = false;
    QColor tint_;
    Scaling scaling_ = Scaling::none;
};

} // namespace modernui
