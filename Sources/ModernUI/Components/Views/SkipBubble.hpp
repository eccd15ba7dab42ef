// The small dark bubble over the artwork while the listener skips within a stream: three arrow
// heads pointing the skip's way, lit one after another, above the signed amount ("+30s",
// "−1:30"). It stays while presses keep coming and fades 0.9 s after the last one. Clicks pass
// through to the artwork; not an accessibility element. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"

#include <QString>

#include <array>
#include <memory>

namespace modernui {

class StillShapeLayer;
class StillTextLayer;

class SkipBubble final : public LayerHost {
    Q_OBJECT
public:
    explicit SkipBubble(QWidget* parent = nullptr);

    // Shows or refreshes the bubble and re-arms its hide.
    void show(bool forward, double seconds);
    // The amount without sign: whole seconds below a minute ("59s"), else "m:ss" ("60:00").
    static QString amount(double seconds);

    // The view's alpha as set (animations aside); hidden and 0 at creation.
    double alpha() const { return alpha_; }
    bool isForward() const { return forward_; }
    QString text() const;
    const std::array<std::shared_ptr<StillShapeLayer>, 3>& triangles() const { return triangles_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutLayers();
    void hide();
    void sweep();
    void fadeTo(double alpha, double seconds);

    std::array<std::shared_ptr<StillShapeLayer>, 3> triangles_;
    std::shared_ptr<StillTextLayer> label_;
    DelayedStep hideWork_;
    DelayedStep hideEnd_;
    bool forward_ = true;
    double alpha_ = 0;
};

} // namespace modernui
