// The pill-shaped text button of the modern window's cards (the genre chooser, "Presets",
// "Retry"): a title with an optional leading symbol and an optional down chevron, in one of three
// colour schemes. It fires on the press itself; there is no tracking until the release. It draws
// nothing palette-dependent until apply() gives it a palette.
//
// Geometry: the widget is the button's frame plus overhang() on every side, room for the prompt
// style's glow; owners place it with setGeometry(frame.marginsAdded(button.overhang())), and
// sizeHint() is the frame's size. Positions below are in the frame's space. Presses in the
// overhang, and every press while the alpha is 0.01 or less, are not the button's.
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
class PassiveLabel;

class CapsuleButton final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    enum class Style {
        chip,    // tinted with the accent
        prompt,  // the accent gradient with a breathing glow: a call to action
        neutral, // grey, for secondary actions
    };

    explicit CapsuleButton(const QString& label, QWidget* parent = nullptr);
    ~CapsuleButton() override;

    Style style() const { return style_; }
    // A different style restyles; the same one does nothing.
    void setStyle(Style style);
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    // A system symbol name shown before the title; an unknown name keeps its (empty) space.
    const std::optional<std::string>& leadingSymbol() const { return leadingSymbol_; }
    void setLeadingSymbol(std::optional<std::string> symbol);
    bool showsChevron() const { return showsChevron_; }
    void setShowsChevron(bool shows);
    const QFont& titleFont() const { return titleFont_; }
    void setTitleFont(const QFont& font);

    // Called on every press, then `action`.
    std::function<void()> onPress;
    std::function<void()> action;

    void apply(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }
    // Recolours for the style, the hover and the palette.
    void applyStyle();

    // The width at which the whole title fits.
    double fittingWidth() const;
    QSize sizeHint() const override;
    // While only the glow breathes, a frame that would move its opacity by less than a step is
    // not painted: the slow breathing needs far fewer frames than a spring.
    bool repaintsOnAnimationFrame() const override;
    // While only the glow breathes: the first frame at which its opacity will have moved by a step.
    double nextAnimationFrame(double now) const override;
    // While only the glow breathes, the opaque middle of the pill does not change: a frame
    // repaints the glow around it, and nothing under the middle is drawn again.
    QRegion animationFrameArea() const override;

    // The view's alpha: it dims the whole button, and at 0.01 or less clicks pass through.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    bool isHovering() const { return hovering_; }
    bool isPressed() const { return pressed_; }

    StillGradientLayer& background() { return *background_; }
    StillShapeLayer& glow() { return *glow_; }
    PassiveLabel& label() { return *label_; }
    PassiveImageView& chevron() { return *chevron_; }
    PassiveImageView& leading() { return *leading_; }
    // Frames of the subviews in the button's frame space.
    QRect labelFrame() const;
    QRect chevronFrame() const;
    QRect leadingFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutContent();
    void updateLeading();
    void startBreathing();
    void setHovering(bool hovering);
    void setPressedScale(bool pressed, double damping, double stiffness);
    void applyTextColor();
    void sendPress();
    bool onlyTheGlowBreathes() const;

    Style style_ = Style::chip;
    QString title_;
    std::optional<std::string> leadingSymbol_;
    bool showsChevron_ = true;
    QFont titleFont_;
    std::shared_ptr<StillGradientLayer> background_;
    std::shared_ptr<StillShapeLayer> glow_;
    PassiveLabel* label_;
    PassiveImageView* chevron_;
    PassiveImageView* leading_;
    std::optional<ModernPalette> palette_;
    QColor textColor_;
    bool hovering_ = false;
    bool pressed_ = false;
    double alpha_ = 1;
    // The glow's opacity when the breathing was last painted.
    mutable double paintedGlowOpacity_ = -1;
};

} // namespace modernui
