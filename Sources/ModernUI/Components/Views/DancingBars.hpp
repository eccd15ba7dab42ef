// Three small bars that dance before an identified song's line while the stream plays. They
// stand on the view's bottom edge and scale up from it, each with its own period so that they
// stay out of step. Never takes the mouse. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QColor>

#include <array>
#include <memory>

namespace modernui {

class DancingBars final : public LayerHost {
    Q_OBJECT
public:
    explicit DancingBars(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    bool isDancing() const { return isAnimating_; }
    // A new value restarts or stops the dance.
    void setAnimating(bool animating);

    const std::array<std::shared_ptr<StillLayer>, 3>& bars() const { return bars_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBars();
    void update();

    QColor color_ = QColor::fromRgbF(0.5F, 0.5F, 0.5F, 1);
    bool isAnimating_ = false;
    std::array<std::shared_ptr<StillLayer>, 3> bars_;
};

} // namespace modernui
