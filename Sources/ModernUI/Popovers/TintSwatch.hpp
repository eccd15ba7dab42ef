// One colour disc of the appearance popover: the tint's swatch gradient with a ring when it is
// the tint shown and a check mark (a link for the "Same as All" disc). A click released inside
// picks it. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Controls/ClickTracking.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <functional>
#include <memory>

namespace modernui {

class PassiveImageView;
class StillGradientLayer;
class StillShapeLayer;

class TintSwatch final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    TintSwatch(ModernTint tint, bool follows, QWidget* parent = nullptr);

    std::function<void()> onPick;

    ModernTint tint() const { return tint_; }
    void setTint(ModernTint tint);
    bool follows() const { return follows_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);

    void updateColors();
    void updateRing();

    const StillGradientLayer& disc() const { return *disc_; }
    const StillShapeLayer& ring() const { return *ring_; }
    const PassiveImageView& check() const { return *check_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isDark() const;

    ModernTint tint_;
    bool follows_;
    bool isSelected_ = false;
    ClickTracking click_;
    std::shared_ptr<StillGradientLayer> disc_;
    std::shared_ptr<StillShapeLayer> ring_;
    PassiveImageView* check_;
};

} // namespace modernui
