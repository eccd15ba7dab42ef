// One scene button of the appearance popover: the scene's symbol (the mascot's own icon for the
// quill scene) on a plate that takes the controls tint's accent when selected. A click released
// inside picks it. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Controls/ClickTracking.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

namespace modernui {

class PassiveImageView;

class VisualizerTile final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    explicit VisualizerTile(ModernPlayerState::Visualizer mode, QWidget* parent = nullptr);

    std::function<void()> onPick;

    ModernPlayerState::Visualizer mode() const { return mode_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    ModernTint tint() const { return tint_; }
    void setTint(ModernTint tint);
    bool isHovering() const { return hovering_; }

    void updateColors();

    // The symbol shown; "quill" for the mascot's icon.
    const std::string& symbolName() const { return symbolName_; }
    const StillLayer& plate() const { return *plate_; }
    const PassiveImageView& icon() const { return *icon_; }

    // The mascot as a 16 x 16 alpha mask (one pixel a point), made once; tinted where drawn.
    static const QImage& quillIcon();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ModernPlayerState::Visualizer mode_;
    bool isSelected_ = false;
    ModernTint tint_ = ModernTint::teal;
    bool hovering_ = false;
    ClickTracking click_;
    std::string symbolName_;
    std::shared_ptr<StillLayer> plate_;
    PassiveImageView* icon_;
};

} // namespace modernui
