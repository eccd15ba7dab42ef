/*
 * Assembles the card from its artwork and mini player and keeps one open flag per panel button,
 * with palette changes passed to the base card and then to the mini player.
 */
#include "ModernUI/NowPlayingCard.hpp"

#include "ModernUI/Components/ArtworkView.hpp"
#include "ModernUI/MiniPlayerView.hpp"

namespace modernui {

namespace {

constexpr int nowPlayingArtworkInset = 20;
constexpr int nowPlayingArtworkSide = 92;

} // namespace

NowPlayingCard::NowPlayingCard(QWidget* parent)
    : GlassCard(QRect(), parent)
    , mini_(new MiniPlayerView)
    , artwork_(new ArtworkView(&content()))
{
    setNaturalHeight(fullHeight);
    artwork_->setCornerRadius(14);
    // The widget is the 92-pixel square at (20, 20) grown by the overhang margins, so the square
    // itself keeps its place.
    artwork_->setGeometry(
        QRect(nowPlayingArtworkInset, nowPlayingArtworkInset, nowPlayingArtworkSide, nowPlayingArtworkSide)
            .marginsAdded(artwork_->overhang()));
    setAlternatePage(mini_, MiniPlayerView::height);
}

NowPlayingCard::~NowPlayingCard() = default;

void NowPlayingCard::setPanelOpen(ModernPanel panel, bool open)
{
    // A panel other than the equalizer uses the stations flag.
    bool& state = panel == ModernPanel::equalizer ? equalizerOpen_ : stationsOpen_;
    state = open;
}

bool NowPlayingCard::isPanelOpen(ModernPanel panel) const
{
    return panel == ModernPanel::equalizer ? equalizerOpen_ : stationsOpen_;
}

void NowPlayingCard::apply(const ModernPalette& palette)
{
    GlassCard::apply(palette);
    mini_->apply(palette);
}

} // namespace modernui
