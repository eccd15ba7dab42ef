// The one-line song-identification status under the now-playing card's subtitle: an identified
// song (secondary colour, led by dancing bars while the stream plays, clickable for the host's song
// menu), listening (accent colour, a shimmer sweeping across, a pulsing waveform in front) or a
// message (a question-mark symbol and plain text). The card decides text and style; the line owns
// the look, the transitions between texts ("turn": a push from the top, or a fade when the style
// changes or Reduce Motion is on), hovering, the cursor and the click.
//
// The text is drawn into its layer's contents so that the transitions can move the old picture.
// Clicks are the line's only for a shown song line with onClick; otherwise they reach the card.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace modernui {

class DancingBars;
class PassiveImageView;
class StillGradientLayer;

class SongLine final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    enum class Style {
        song,
        listening,
        message,
    };

    explicit SongLine(QWidget* parent = nullptr);

    // The y-up screen point where the host opens its song menu.
    void setOnClick(std::function<void(QPointF)> onClick);
    const std::function<void(QPointF)>& onClick() const { return onClick_; }

    void show(const QString& text, Style style, bool animated);
    const QString& text() const { return text_; }
    Style style() const { return style_; }

    bool isPlaying() const { return isPlaying_; }
    void setPlaying(bool playing);

    void setPalette(const ModernPalette& palette);
    const std::optional<ModernPalette>& palette() const { return palette_; }

    bool isHovering() const { return hovering_; }
    // The text's colour and the icon's tint as last applied.
    const QColor& labelColor() const { return labelColor_; }
    const QColor& iconTint() const;

    DancingBars& bars() const { return *bars_; }
    PassiveImageView& icon() const { return *icon_; }
    // The text's layer (its contents are the drawn text) and its mask while listening.
    const StillLayer& label() const { return *label_; }
    const StillGradientLayer& shimmer() const { return *shimmer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool takesClicks() const;
    void updateColors();
    void updateIcon();
    void updateShimmer();
    void updateCursor();
    void drawText();
    void layoutParts();
    SystemAppearance appearance() const;

    std::function<void(QPointF)> onClick_;
    bool isPlaying_ = false;
    Style style_ = Style::song;
    QString text_;
    DancingBars* bars_;
    PassiveImageView* icon_;
    std::shared_ptr<StillLayer> label_;
    std::shared_ptr<StillGradientLayer> shimmer_;
    std::optional<ModernPalette> palette_;
    QColor labelColor_;
    bool hovering_ = false;
    bool pressed_ = false;
};

} // namespace modernui
