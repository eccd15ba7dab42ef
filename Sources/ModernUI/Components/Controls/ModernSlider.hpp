// The modern window's slider: a thin rounded track with an accent fill and a white round knob,
// horizontal or vertical, whose value is a fraction 0...1. It snaps to detents (with a haptic
// tick), grows its fill from an interior origin, draws notch marks, dims its fill when muted, can
// hide its knob until hovered, and is moved by dragging, the scroll wheel and accessibility
// increment and decrement. Every change the user makes reaches `onChange` with a phase.
//
// Geometry: the widget is the slider's frame plus overhang() on every side, room for a knob and
// its shadow that spill past the frame; owners place it with
// setGeometry(frame.marginsAdded(slider.overhang())). Positions below are in the frame's space.
// Presses and hover in the overhang are not the slider's; events it does not take go to the
// parent, so an enclosing scroll area scrolls.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class HapticFeedback;

namespace SliderMath {

// The detent nearest to x (the earlier one on a tie) when it lies within radius, else x.
double snapped(double x, const std::vector<double>& detents, double radius);

} // namespace SliderMath

class ModernSlider final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    enum class Axis {
        horizontal,
        vertical,
    };
    enum class Phase {
        began,
        changed,
        ended,
    };

    ModernSlider(Axis axis, const QString& label, QWidget* parent = nullptr);
    ~ModernSlider() override;

    Axis axis() const { return axis_; }

    double value() const { return value_; }
    // From code: held to 0...1 (not finite: 0); never calls onChange.
    void setValue(double value);

    // Snap values; the first is also what a double click sets.
    const std::vector<double>& detents() const { return detents_; }
    void setDetents(std::vector<double> detents);
    double snapRadius() const { return snapRadius_; }
    void setSnapRadius(double radius);
    // Where the fill grows from; 0 is the start of the travel.
    double fillOrigin() const { return fillOrigin_; }
    void setFillOrigin(double origin);
    // False: the knob shows only while hovered or dragged.
    bool knobAlwaysVisible() const { return knobAlwaysVisible_; }
    void setKnobAlwaysVisible(bool visible);
    double trackThickness() const { return trackThickness_; }
    void setTrackThickness(double thickness);
    double knobDiameter() const { return knobDiameter_; }
    void setKnobDiameter(double diameter);
    bool muted() const { return muted_; }
    void setMuted(bool muted);
    // Accessibility step; a wheel line moves half of it.
    double step() const { return step_; }
    void setStep(double step);
    bool scrollWheelAdjusts() const { return scrollWheelAdjusts_; }
    void setScrollWheelAdjusts(bool adjusts);
    // Notch positions, drawn across a horizontal track.
    const std::vector<double>& marks() const { return marks_; }
    void setMarks(std::vector<double> marks);
    // The spoken value; without it round(value x 100) followed by "%".
    std::function<QString(double)> accessibilityValueText;

    // User changes and scripted drags, never values set from code.
    std::function<void(double value, Phase phase)> onChange;

    bool isDragging() const { return isDragging_; }
    bool isHovering() const { return hovering_; }

    void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }
    // Recolours the fill from the palette, the muted flag and the fill origin.
    void applyFill();

    // The one path of every user change: snaps the haptic bookkeeping, stores x (held to 0...1),
    // lays out at once and reports `changed` (or `ended`) unless nothing moved outside `began`.
    void set(double x, Phase phase);
    // The scripted drag of automation: set(x, began) and then `ended`. False when disabled.
    bool drag(double x);

    // The tick performer (none: the silent one). Not owned.
    void setHapticFeedback(HapticFeedback* haptics);

    // The travel of the knob centre along the axis, and the fraction under a frame coordinate.
    double travelStart() const;
    double travelEnd() const;
    double fraction(QPointF framePoint) const;

    StillLayer& track() { return *track_; }
    StillGradientLayer& fill() { return *fill_; }
    StillLayer& knob() { return *knob_; }
    StillGradientLayer& knobShine() { return *knobShine_; }
    StillShapeLayer& notches() { return *notches_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF framePoint(QPointF widgetPoint) const;
    double position(double f) const;
    bool storeValue(double x);
    void layoutLayers();
    void layoutTrackAndFill(double thickness, double knobCentre);
    void layoutNotches(double thickness);
    void layoutKnob(double knobCentre);
    void relayoutAnimated();
    void setHovering(bool hovering);
    void beginDrag(QPointF widgetPoint, int clickCount);
    void updateOverhang();
    bool adjustBy(double delta);
    // Increment, decrement and a value set by an assistive client: a user change; always handled.
    bool accessibilityMove(double x);

    Axis axis_;
    double value_ = 0;
    std::vector<double> detents_;
    double snapRadius_ = 0.025;
    double fillOrigin_ = 0;
    bool knobAlwaysVisible_ = true;
    double trackThickness_ = 4;
    double knobDiameter_ = 14;
    bool muted_ = false;
    double step_ = 0.05;
    bool scrollWheelAdjusts_ = true;
    bool isDragging_ = false;
    bool hovering_ = false;
    std::shared_ptr<StillLayer> track_;
    std::shared_ptr<StillGradientLayer> fill_;
    std::shared_ptr<StillLayer> knob_;
    std::shared_ptr<StillGradientLayer> knobShine_;
    std::vector<double> marks_;
    std::shared_ptr<StillShapeLayer> notches_;
    std::optional<ModernPalette> palette_;
    std::optional<double> lastDetent_;
    HapticFeedback* haptics_;
};

} // namespace modernui
