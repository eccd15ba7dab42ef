// The sonar round the now-playing artwork while the recogniser listens: a thin rounded ring on
// which a bright comet of the listening hues chases round, with a soft glow. The ring fades when
// listening ends and flares first when a song was found. It only shows state: the card starts
// and stops it and says where the artwork is. Never takes the mouse; not an accessibility
// element. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QRectF>

#include <memory>
#include <optional>

namespace modernui {

class StillGradientLayer;
class StillShapeLayer;

class SonarView final : public LayerHost {
    Q_OBJECT
public:
    explicit SonarView(QWidget* parent = nullptr);

    // The artwork's frame in the sonar's coordinates and its corner radius; set by the host.
    const QRectF& artworkRect() const { return artworkRect_; }
    void setArtworkRect(const QRectF& rect);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // Recolours at once; running animations go on.
    void apply(const ModernPalette& palette);
    void startListening();
    // Ends listening; `found` flares the ring first.
    void stop(bool found);
    bool isListening() const { return isListening_; }

    const StillLayer& glowHost() const { return *glowHost_; }
    const StillShapeLayer& track() const { return *track_; }
    const StillShapeLayer& edgeMask() const { return *edgeMask_; }
    const StillGradientLayer& comet() const { return *comet_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRing();
    void fadeGlow(double to, double seconds);

    QRectF artworkRect_;
    double cornerRadius_ = 16;
    bool isListening_ = false;
    std::shared_ptr<StillLayer> glowHost_;
    std::shared_ptr<StillShapeLayer> track_;
    std::shared_ptr<StillLayer> edge_;
    std::shared_ptr<StillShapeLayer> edgeMask_;
    std::shared_ptr<StillGradientLayer> comet_;
    std::optional<ModernPalette> palette_;
    DelayedStep spinRemoval_;
};

} // namespace modernui
