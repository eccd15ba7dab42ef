// The round, symbol-only push button of the modern window: transport buttons, the favourite
// heart, the tool buttons, the panel toggles and the song-identification button. `plain` is a bare
// glyph with a soft circular wash under the pointer; `prominent` is the filled accent play button
// with a glow and a progress ring. The owner drives on/off (`isOn`), working (the ring) and
// listening (a turning rainbow halo and a pulsing glyph). A press completes on the release inside
// the button; dragging out and back in follows the pointer.
//
// Geometry: the widget is the button's frame plus overhang() on every side (room for the
// prominent glow; none for plain buttons); owners place it with
// setGeometry(frame.marginsAdded(button.overhang())). Positions below are in the frame's space.
// Presses in the overhang, and every press while the alpha is 0.01 or less, are not the button's.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace modernui {

class PassiveImageView;

class GlyphButton final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    enum class Style {
        plain,
        prominent,
    };
    enum class Tone {
        primary,
        secondary,
        accent,
    };

    // `label` is the accessibility label and the tool tip.
    GlyphButton(std::string symbol, double pointSize, QFont::Weight weight, Style style, const QString& label,
                QWidget* parent = nullptr);
    ~GlyphButton() override;

    Style style() const { return style_; }
    const std::string& symbolName() const { return symbolName_; }
    // Stores a different name and shows it (with the replace effect when animated).
    void setSymbol(const std::string& name, bool animated);
    // Shows `symbolName`; an unknown name keeps the image shown.
    void updateImage(bool animated);
    double pointSize() const { return pointSize_; }
    QFont::Weight weight() const { return weight_; }

    Tone tone() const { return tone_; }
    void setTone(Tone tone); // recolours, changed or not
    bool isOn() const { return isOn_; }
    void setOn(bool on);
    bool isWorking() const { return isWorking_; }
    void setWorking(bool working);
    bool isListening() const { return isListening_; }
    void setListening(bool listening);
    // The cards' toggle flag; it changes nothing here.
    bool isToggle() const { return isToggle_; }
    void setToggle(bool toggle) { isToggle_ = toggle; }

    // Called on every completed press, then `action`.
    std::function<void()> onPress;
    std::function<void()> action;

    void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }
    void updateColors();
    void updateSpinner();

    // One upward bounce of the glyph; a short horizontal shake of the button. Nothing under
    // Reduce Motion.
    void bounce();
    void shake();

    // The view's alpha (0.38 while disabled, 1 when enabled again); at 0.01 or less clicks pass
    // through.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    bool isHovering() const { return hovering_; }
    bool isPressing() const { return pressing_; }

    QSize sizeHint() const override;

    PassiveImageView& imageView() { return *imageView_; }
    StillGradientLayer& halo() { return *halo_; }
    StillShapeLayer& haloMask() { return *haloMask_; }
    StillLayer& wash() { return *wash_; }
    StillGradientLayer& disc() { return *disc_; }
    StillGradientLayer& discHighlight() { return *discHighlight_; }
    StillShapeLayer& glow() { return *glow_; }
    StillShapeLayer& ring() { return *ring_; }
    StillShapeLayer& ringTrack() { return *ringTrack_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildPlainLayers();
    void buildProminentLayers();
    void layoutLayers();
    void setHovering(bool hovering);
    void updateHover();
    void updateHalo();
    void setPressed(bool pressed);
    void applyImageAlpha();
    void sendPress();
    bool inside(QPointF widgetPoint) const;

    Style style_;
    std::string symbolName_;
    double pointSize_;
    QFont::Weight weight_;
    Tone tone_ = Tone::primary;
    bool isOn_ = false;
    bool isWorking_ = false;
    bool isListening_ = false;
    bool isToggle_ = false;
    PassiveImageView* imageView_;
    std::shared_ptr<StillGradientLayer> halo_;
    std::shared_ptr<StillShapeLayer> haloMask_;
    std::shared_ptr<StillLayer> wash_;
    std::shared_ptr<StillGradientLayer> disc_;
    std::shared_ptr<StillGradientLayer> discHighlight_;
    std::shared_ptr<StillShapeLayer> glow_;
    std::shared_ptr<StillShapeLayer> ring_;
    std::shared_ptr<StillShapeLayer> ringTrack_;
    std::optional<ModernPalette> palette_;
    bool hovering_ = false;
    bool pressing_ = false;
    bool tracking_ = false;
    bool lastInside_ = false;
    double alpha_ = 1;
    double imageAlpha_ = 1;
};

} // namespace modernui
