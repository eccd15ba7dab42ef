// The now-playing glass card. Stand-in until the card is built: its picture area, the mini player
// that replaces its content in mini mode (installed as the card's alternate page, so that clicks
// reach it) and the on state of its two panel buttons.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/GlassCard.hpp"
#include "ModernUI/ModernPanel.hpp"

namespace modernui {

class ArtworkView;
class MiniPlayerView;

class NowPlayingCard : public GlassCard {
    Q_OBJECT
public:
    static constexpr double fullHeight = 262;

    explicit NowPlayingCard(QWidget* parent = nullptr);
    ~NowPlayingCard() override;

    MiniPlayerView& mini() { return *mini_; }
    const MiniPlayerView& mini() const { return *mini_; }
    ArtworkView& artwork() { return *artwork_; }
    const ArtworkView& artwork() const { return *artwork_; }

    // The on state of the equalizer or stations button; the same state again does nothing.
    void setPanelOpen(ModernPanel panel, bool open);
    bool isPanelOpen(ModernPanel panel) const;

    void apply(const ModernPalette& palette) override;

private:
    MiniPlayerView* mini_ = nullptr;
    ArtworkView* artwork_ = nullptr;
    bool equalizerOpen_ = false;
    bool stationsOpen_ = false;
};

} // namespace modernui
