// The small on/off switch of the modern window: a pill-shaped track with a round white knob that
// springs from the left end (off) to the right end (on). Painted from the current palette; until
// one is applied nothing is drawn, although clicks already toggle. A click toggles on release
// inside an enabled switch; the press is consumed and never drags the window. Assistive
// technology sees a check box with the label, the value 0 or 1 and the press action.
// Never takes focus. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace modernui {

class ModernSwitch final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    explicit ModernSwitch(const QString& label, QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    // Mirrors the owner's state: repaints (animated while shown) and never calls onToggle.
    void setOn(bool on);

    // Called after every toggle made by the user or by toggle(), with the new state.
    void setOnToggle(std::function<void(bool)> handler) { onToggle_ = std::move(handler); }

    const std::optional<ModernPalette>& palette() const { return palette_; }
    // Stores the palette and repaints without animation.
    void apply(const ModernPalette& palette);

    // Flips the state, repaints and calls onToggle.
    void toggle();

    QSize sizeHint() const override;

    const StillGradientLayer& track() const { return *track_; }
    const StillLayer& knob() const { return *knob_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh(bool animated);
    void setState(bool on);

    bool isOn_ = false;
    std::function<void(bool)> onToggle_;
    std::shared_ptr<StillGradientLayer> track_;
    std::shared_ptr<StillLayer> knob_;
    std::optional<ModernPalette> palette_;
};

} // namespace modernui
