/*
 * Holds a square artwork in the mini player and sets its geometry on each resize; the palette
 * changes nothing here.
 */
#include "ModernUI/MiniPlayerView.hpp"

#include "ModernUI/Components/ArtworkView.hpp"

namespace modernui {

namespace {

constexpr double miniArtworkInset = 8;

} // namespace

MiniPlayerView::MiniPlayerView(QWidget* parent)
    : DragSurface(parent)
    , artwork_(new ArtworkView(this))
{
    // Half of the 40 pixel side that resizeEvent() works out.
    artwork_->setCornerRadius(20);
}

MiniPlayerView::~MiniPlayerView() = default;

void MiniPlayerView::apply(const ModernPalette&) { }

void MiniPlayerView::resizeEvent(QResizeEvent* event)
{
    DragSurface::resizeEvent(event);
    // Here height is the class's constant 56, not the widget's current height, so the side is 56 -
    // 2 * 8 = 40.
    const int side = static_cast<int>(height - 2 * miniArtworkInset);
    const QRect frame(static_cast<int>(miniArtworkInset), static_cast<int>(miniArtworkInset), side, side);
    artwork_->setGeometry(frame.marginsAdded(artwork_->overhang()));
}

} // namespace modernui
