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

    // --- Parts, for the controller, automation and tests.
    CapsuleButton& presetsButton() const { return *settled().presetsButton_; }
    GlyphButton& resetButton() const { return *settled().resetButton_; }
    ModernSwitch& toggle() const { return *settled().toggle_; }
    ModernSlider& preamp() const { return *settled().preamp_; }
    ModernSlider& band(int index) const { return *settled().bands_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& titleLabel() const { return *settled().titleLabel_; }
    PassiveLabel& scaleLabel(int index) const { return *settled().scaleLabels_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& bandLabel(int index) const { return *settled().bandLabels_.at(static_cast<std::size_t>(index)); }
    PassiveLabel& preampLabel() const { return *settled().preampLabel_; }
    LayerHost& curveHost() const { return *settled().curveHost_; }
    // The host's frame in content coordinates (the widget is larger by its glow overhang).
    QRectF curveFrame() const;
    const StillShapeLayer& curve() const { return *settled().curve_; }
    const StillGradientLayer& curveFill() const { return *settled().curveFill_; }
    const StillShapeLayer& curveFillMask() const { return *settled().curveFillMask_; }
    const StillShapeLayer& zeroLine() const { return *settled().zeroLine_; }
    const StillLayer& divider() const { return *settled().divider_; }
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
    const EqualizerCard& settled() const;
    void build();
    void buildLabels();
    void buildControls();
    void buildCurve();
    void wireControls();
    void sliderChanged(int index, double value);
    void applyCurveColors();
    void requestLayout();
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
