// The equalizer panel card: an on/off switch, a preamp slider and ten band sliders over a dB scale,
// the band frequencies, a response curve drawn behind the band sliders (with a glow and a fill
// down to the 0 dB line), a Presets button and Reset to Flat. It shows the Equalizer the window
// pushes into it and reports every user action through onEvent; it never changes the equalizer
// itself.
//
// Every slider works on 0...1 with 0.5 at 0 dB over -12...+12 dB.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <span>

namespace modernui {

class CapsuleButton;
class GlyphButton;
class ModernSlider;
class ModernSwitch;
class PassiveLabel;

namespace EQCurve {

// A uniform Catmull-Rom spline through the points, with flat lines out to minX and maxX (ends
// clamped). No points: an empty path; one point: a flat line from minX to maxX.
QPainterPath path(std::span<const QPointF> points, double minX, double maxX);

} // namespace EQCurve

class EqualizerCard final : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 216;

    explicit EqualizerCard(QWidget* parent = nullptr);
    ~EqualizerCard() override;

    std::function<void(const ModernEvent&)> onEvent;

    // A state push; `force` on the first apply and after a palette change.
    void apply(const ModernPlayerState::Equalizer& equalizer, bool force);
    void apply(const ModernPalette& palette) override;
    const ModernPlayerState::Equalizer& equalizer() const { return equalizer_; }

    // Slider value to dB: -12 at or below 0, else one decimal place of 24 v - 12 (halves away
    // from zero).
    static double decibels(double value);
    // dB to slider value: held to -12...+12; not finite gives 0.5.
    static double sliderValue(double decibels);
    // "0 dB", else "+3.0 dB" or "−4.5 dB" (U+2212).
    static QString accessibilityText(double value);

    // --- Parts, for the controller, automation and tests. Asking for one builds the card, so they
    // are not const.
    CapsuleButton& presetsButton() { return *settle().presetsButton_; }
    GlyphButton& resetButton() { return *settle().resetButton_; }
    ModernSwitch& toggle() { return *settle().toggle_; }
    ModernSlider& preamp() { return *settle().preamp_; }
    ModernSlider& band(int index) { return *settle().bands_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& titleLabel() { return *settle().titleLabel_; }
    PassiveLabel& scaleLabel(int index) { return *settle().scaleLabels_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& bandLabel(int index) { return *settle().bandLabels_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& preampLabel() { return *settle().preampLabel_; }
    LayerHost& curveHost() { return *settle().curveHost_; }
    // The host's frame in content coordinates (the widget is larger by its glow overhang).
    QRectF curveFrame();
    const StillShapeLayer& curve() { return *settle().curve_; }
    const StillGradientLayer& curveFill() { return *settle().curveFill_; }
    const StillShapeLayer& curveFillMask() { return *settle().curveFillMask_; }
    const StillShapeLayer& zeroLine() { return *settle().zeroLine_; }
    const StillLayer& divider() { return *settle().divider_; }
    // How many layouts were requested since construction.
    int layoutRequests() const { return layoutRequests_; }

    // The controls are made when the card is first shown or a part is first asked for: a closed
    // panel costs the window's start nothing.
    bool isBuilt() const { return built_; }
    void setVisible(bool visible) override;

    // Places everything from the width and naturalHeight, then redraws the curve.
    void layoutCard();
    // Rebuilds the curve from the band sliders' positions (nothing while the host has no width).
    void redrawCurve();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    EqualizerCard& settle();
    void build();
    void buildLabels();
    void buildControls();
    void buildCurve();
    void wireControls();
    void sliderChanged(int index, double value);
    // Puts equalizer_ into the built controls.
    void showEqualizer(bool recolour, bool relayout);
    void applyCurveColors();
    void emitEvent(const ModernEvent& event) const;

    PassiveLabel* titleLabel_ = nullptr;
    CapsuleButton* presetsButton_ = nullptr;
    GlyphButton* resetButton_ = nullptr;
    ModernSwitch* toggle_ = nullptr;
    ModernSlider* preamp_ = nullptr;
    std::array<ModernSlider*, ModernPlayerState::Equalizer::bandCount> bands_{};
    std::array<PassiveLabel*, 3> scaleLabels_{};
    std::array<PassiveLabel*, ModernPlayerState::Equalizer::bandCount> bandLabels_{};
    PassiveLabel* preampLabel_ = nullptr;
    LayerHost* curveHost_ = nullptr;
    std::shared_ptr<StillShapeLayer> curve_;
    std::shared_ptr<StillGradientLayer> curveFill_;
    std::shared_ptr<StillShapeLayer> curveFillMask_;
    std::shared_ptr<StillShapeLayer> zeroLine_;
    std::shared_ptr<StillLayer> divider_;
    LayerHost* dividerHost_ = nullptr;
    ModernPlayerState::Equalizer equalizer_;
    int layoutRequests_ = 0;
    bool built_ = false;
};

} // namespace modernui
