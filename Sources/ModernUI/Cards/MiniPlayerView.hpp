// The compact form of the modern window: one 56-point strip with the round picture, the title as a
// marquee, a one-line subtitle and the Previous, Play/Pause, Next and Full Player buttons. The
// now-playing card owns it as its alternate page, applies each state and palette to it and passes
// its events on. A press on the strip off the buttons and the picture drags the window.
// Accessible as one group, "Mini Player".
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Chrome/DragSurface.hpp"
#include "ModernUI/Model/ModernEvent.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"

#include <QRectF>

#include <functional>

namespace modernui {

class ArtworkView;
class GlyphButton;
class MarqueeView;
class PassiveLabel;

class MiniPlayerView final : public DragSurface, public AccessibleElement {
    Q_OBJECT
public:
    static constexpr double height = 56;

    explicit MiniPlayerView(QWidget* parent = nullptr);
    ~MiniPlayerView() override;

    std::function<void(const ModernEvent&)> onEvent;
    std::function<void()> onExpand;

    // Shows `state`; `old` is the state applied before, `force` redraws regardless of it.
    void apply(const ModernPlayerState& state, const ModernPlayerState& old, bool force);
    // Hands the palette to the four buttons.
    void apply(const ModernPalette& palette);

    // The subtitle a state gives: genre and subtitle joined by " · ", or the prompt.
    static QString subtitleText(const ModernPlayerState& state);

    ArtworkView& artwork() { return *artwork_; }
    const ArtworkView& artwork() const { return *artwork_; }
    MarqueeView& titleView() const { return *titleView_; }
    PassiveLabel& subtitleLabel() const { return *subtitleLabel_; }
    GlyphButton& previousButton() const { return *previousButton_; }
    GlyphButton& playButton() const { return *playButton_; }
    GlyphButton& nextButton() const { return *nextButton_; }
    GlyphButton& expandButton() const { return *expandButton_; }

    // A subview's frame as laid out (without the overhang its widget carries).
    QRectF frame(const QWidget& view) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutStrip();
    void showSubtitle();
    void place(QWidget& view, const QRectF& frame);
    void emitEvent(const ModernEvent& event);

    ArtworkView* artwork_ = nullptr;
    MarqueeView* titleView_ = nullptr;
    PassiveLabel* subtitleLabel_ = nullptr;
    QString subtitle_; // uncut; the label shows it cut to its width
    GlyphButton* previousButton_ = nullptr;
    GlyphButton* playButton_ = nullptr;
    GlyphButton* nextButton_ = nullptr;
    GlyphButton* expandButton_ = nullptr;
};

} // namespace modernui
